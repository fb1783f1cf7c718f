/*
 * Checks `decimate` and `decimate_multiple` against a long-double direct-form reference from
 * filter_reference.h. `decimate` filters a block with the coefficients of `PARAMS.dec`, keeps the
 * samples at the block's even positions, and returns the final state in `zf`. Passing that `zf` in
 * as the next call's state carries the filter across blocks. `decimate_multiple` repeats this once
 * per stage, with one state per stage as built by `decimate_multiple_filtic`.
 */
#include "signal/decimate.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/error.h"
#include "filter_reference.h"
#include "signal/filtertable.h"

namespace veltrane::signal {
namespace {

// Numerator coefficients of the shared halving filter `PARAMS.dec`; `A()` gives its denominator.
std::span<const double> B() {
    return PARAMS.dec.b;
}
std::span<const double> A() {
    return PARAMS.dec.a;
}
// Initial state of twelve zeros, the length every returned `zf` is expected to have.
std::vector<double> zero() {
    return std::vector<double>(12, 0.0);
}

// Kept count is ceil(n / 2): for n = 5, positions 0, 2 and 4 survive, giving 3.
TEST(Decimate, KeepsEveryEvenPosition) {
    for (auto [n, kept] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {2, 1}, {5, 3}, {512, 256}}) {
        const auto x = reference::noise(n, 10);
        const auto r = decimate(B(), A(), x, zero());
        EXPECT_EQ(r.x_dec.size(), kept) << n;
        EXPECT_EQ(r.zf.size(), 12u);
        // The reference filters the whole block from rest and only then drops odd positions, so
        // `decimate` must match filter-then-discard.
        const auto ref = reference::even_positions(reference::direct_filter(B(), A(), reference::widen(x)));
        for (std::size_t i = 0; i < kept; ++i)
            EXPECT_NEAR(r.x_dec[i], (double)ref[i], 1e-10) << n << ":" << i;
    }
}

// `decimate` rejects an empty block, whereas `decimate_multiple` returns one unchanged (see
// below).
TEST(Decimate, EmptyInputIsAnError) {
    try {
        decimate(B(), A(), std::vector<double>{}, zero());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Filter input is too small");
    }
}

// The carried state keeps the filter memory continuous across blocks, so the kept values equal the
// unbroken reference at those indices; only the choice of kept positions restarts with each block.
TEST(Decimate, EvenBlocksContinueOneStreamOddBlocksRestartThePhase) {
    const auto x = reference::noise(12, 11);
    const auto ref = reference::direct_filter(B(), A(), reference::widen(x));

    // 6 + 6: same as halving the whole signal.
    auto first = decimate(B(), A(), std::span(x).first(6), zero());
    auto second = decimate(B(), A(), std::span(x).subspan(6), first.zf);
    const auto whole = decimate(B(), A(), x, zero());
    first.x_dec.insert(first.x_dec.end(), second.x_dec.begin(), second.x_dec.end());
    // Exact equality: with an even split the output and final state must be bit-identical to a
    // single call.
    EXPECT_EQ(first.x_dec, whole.x_dec);
    EXPECT_EQ(second.zf, whole.zf);

    // 3 + 3 + 6: each block starts at its own position 0: indices 0, 2 | 3, 5 | 6, 8, 10.
    auto a = decimate(B(), A(), std::span(x).first(3), zero());
    auto b = decimate(B(), A(), std::span(x).subspan(3, 3), a.zf);
    auto c = decimate(B(), A(), std::span(x).subspan(6), b.zf);
    // 3 samples keep 2 (0, 2), the next 3 keep 2 (3, 5), and 6 keep 3 (6, 8, 10), giving 7 in all.
    const std::vector<std::size_t> idx{0, 2, 3, 5, 6, 8, 10};
    std::vector<double> got = a.x_dec;
    got.insert(got.end(), b.x_dec.begin(), b.x_dec.end());
    got.insert(got.end(), c.x_dec.begin(), c.x_dec.end());
    ASSERT_EQ(got.size(), idx.size());
    for (std::size_t i = 0; i < idx.size(); ++i)
        EXPECT_NEAR(got[i], (double)ref[idx[i]], 1e-12);
}

TEST(DecimateMultiple, ChainsStagesWithTheirOwnStates) {
    const auto zis = decimate_multiple_filtic(3, B(), A());
    ASSERT_EQ(zis.size(), 3u);
    for (const auto& z : zis)
        EXPECT_EQ(z, zero());

    const auto x = reference::noise(64, 12);
    const auto r = decimate_multiple(3, B(), A(), x, zis);
    // 64 samples halved three times: 32, 16, 8.
    ASSERT_EQ(r.x_dec.size(), 8u);
    ASSERT_EQ(r.zfs.size(), 3u);
    // Reference chain: each stage feeds its output to the next, with that stage's own state.
    auto s0 = decimate(B(), A(), x, zis[0]);
    auto s1 = decimate(B(), A(), s0.x_dec, zis[1]);
    auto s2 = decimate(B(), A(), s1.x_dec, zis[2]);
    EXPECT_EQ(r.x_dec, s2.x_dec);
    EXPECT_EQ(r.zfs[0], s0.zf);
    EXPECT_EQ(r.zfs[1], s1.zf);
    EXPECT_EQ(r.zfs[2], s2.zf);

    // Zero stages hand the block back.
    EXPECT_EQ(decimate_multiple(0, B(), A(), x, {}).x_dec, x);
}

TEST(DecimateMultiple, EmptyBlockComesBackWithTheSameStates) {
    FilterStates zis = decimate_multiple_filtic(2, B(), A());
    // Non-zero states make it visible that the returned states are the inputs, not fresh zeros.
    zis[0][3] = 0.25;
    zis[1][11] = -1.5;
    const auto r = decimate_multiple(2, B(), A(), std::vector<double>{}, zis);
    EXPECT_TRUE(r.x_dec.empty());
    EXPECT_EQ(r.zfs, zis);
}

// Three stages with only two states throws, even though the input is non-empty.
TEST(DecimateMultiple, TooFewStatesIsAnError) {
    EXPECT_THROW(
        decimate_multiple(3, B(), A(), std::vector<double>{1.0}, decimate_multiple_filtic(2, B(), A())),
        Error);
}

}  // namespace
}  // namespace veltrane::signal
