/*
 * Keeps the lowest and the highest value of each aligned bucket of an absolutely indexed series in
 * a small ring of buckets, and turns them into polyline points. add updates the bucket of each new
 * value as it arrives: a value at a bucket's start restarts it, and one that does not follow the
 * bucket's last index marks the bucket unknown. points walks the shown indices bucket by bucket.
 * It recomputes from the given values any bucket whose number or last index does not match, and
 * emits one or two points per bucket.
 */
#include "views/longlevels/minmaxenvelope.h"

#include <algorithm>

namespace veltrane::views {

void MinMaxEnvelope::Bucket::start(std::int64_t n, std::int64_t index, double value) {
    number = n;
    last = index;
    lo = hi = value;
    lo_at = hi_at = index;
}

void MinMaxEnvelope::Bucket::take(std::int64_t index, double value) {
    last = index;
    // Strict comparisons keep the first occurrence of a repeated extreme.
    if (value < lo) {
        lo = value;
        lo_at = index;
    }
    if (value > hi) {
        hi = value;
        hi_at = index;
    }
}

void MinMaxEnvelope::reset(std::int64_t bucket_size, std::int64_t window) {
    // A bucket size below 1 would divide by zero in add and points.
    m_bucket_size = std::max<std::int64_t>(bucket_size, 1);
    // The window straddles at most window / size + 2 buckets.
    const std::int64_t count = std::max<std::int64_t>(window, 0) / m_bucket_size + 2;
    m_buckets.assign(static_cast<std::size_t>(count), Bucket{});
}

MinMaxEnvelope::Bucket& MinMaxEnvelope::slot(std::int64_t number) {
    // An empty ring gets 2 slots, so the modulo below never divides by zero.
    if (m_buckets.empty())
        reset(m_bucket_size, 0);
    // Bucket numbers n and n + slot count share a slot; the stored number tells which one it
    // holds.
    return m_buckets[static_cast<std::size_t>(number % static_cast<std::int64_t>(m_buckets.size()))];
}

void MinMaxEnvelope::add(std::int64_t index, double value) {
    if (index < 0)
        return;
    const std::int64_t number = index / m_bucket_size;
    Bucket& bucket = slot(number);
    // Example with size 4: index 8 restarts bucket 2; index 9 is taken in only if bucket 2 last
    // took index 8.
    if (index % m_bucket_size == 0)
        bucket.start(number, index, value);
    else if (bucket.number == number && bucket.last == index - 1)
        bucket.take(index, value);
    else
        bucket.number = -1;  // a gap: rebuilt from the values when drawn
}

void MinMaxEnvelope::append_points(const Bucket& bucket, std::vector<Point>& out) {
    // Equal positions mean one value, or no value moved either extreme from the first: one point
    // is enough.
    if (bucket.lo_at == bucket.hi_at) {
        out.push_back({bucket.lo_at, bucket.lo});
    } else if (bucket.lo_at < bucket.hi_at) {
        out.push_back({bucket.lo_at, bucket.lo});
        out.push_back({bucket.hi_at, bucket.hi});
    } else {
        out.push_back({bucket.hi_at, bucket.hi});
        out.push_back({bucket.lo_at, bucket.lo});
    }
}

void MinMaxEnvelope::points(std::span<const double> values, std::int64_t first, std::vector<Point>& out) {
    out.clear();
    if (values.empty() || first < 0)
        return;
    const auto stop = first + static_cast<std::int64_t>(values.size());
    const std::int64_t size = m_bucket_size;
    auto fill = [&](Bucket& bucket, std::int64_t number, std::int64_t from, std::int64_t to) {
        bucket.start(number, from, values[static_cast<std::size_t>(from - first)]);
        for (std::int64_t i = from + 1; i < to; ++i)
            bucket.take(i, values[static_cast<std::size_t>(i - first)]);
    };

    std::int64_t number = first / size;
    if (first % size != 0) {
        // Only part of this bucket is shown: never the kept one, which may
        // hold values left of the window.
        Bucket head;
        fill(head, number, first, std::min(stop, (number + 1) * size));
        append_points(head, out);
        ++number;
    }
    // The newest, partly filled bucket is reused when add kept it up to the last shown index;
    // otherwise it is refilled from values.
    for (; number * size < stop; ++number) {
        const std::int64_t from = number * size;
        const std::int64_t to = std::min(stop, from + size);
        Bucket& bucket = slot(number);
        // A refilled bucket is kept in its slot, so the next frame reuses it.
        if (bucket.number != number || bucket.last != to - 1)
            fill(bucket, number, from, to);
        append_points(bucket, out);
    }
}

}  // namespace veltrane::views
