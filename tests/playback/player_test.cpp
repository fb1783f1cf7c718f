// The player driven directly: blocks recorded by hand, the output callback
// called with buffers of our own, a stream that plays nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include <QSignalSpy>

#include "audio/audiobackend.h"
#include "playback/player.h"
#include "testutil.h"

using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::DeviceRecord;
using veltrane::audio::OutputCallback;
using veltrane::audio::OutputStream;
using veltrane::playback::Player;
using veltrane::playback::PlayState;

namespace {

constexpr std::int64_t kRate = 48000;

// Recorded sample n of channel c: float-exact, never silent, distinct per channel.
double sample(std::int64_t n, std::size_t c) {
    return static_cast<double>((n * 7 + 1000 * static_cast<std::int64_t>(c)) % 30000 + 2) / 32768.0 *
           (c % 2 ? -1.0 : 1.0);
}
// What the output carries for it: limited, times 32767, truncated toward zero.
std::int16_t expected(double x) {
    return static_cast<std::int16_t>(std::trunc(std::clamp(x, -1.0, 1.0) * 32767.0));
}

struct Rig {
    explicit Rig(int outputChannels = 2)
        : channels(outputChannels), player(backend, nullptr, [this](const DeviceRecord&, OutputCallback cb) {
              callback = std::move(cb);
              ++opened;
              return std::make_unique<OutputStream>();
          }) {
        DeviceRecord out;
        out.name = "test output";
        out.max_output_channels = outputChannels;
        out.index = 0;
        backend.output_devices = {out};
    }

    // Records `frames` frames of `channels` channels in blocks of 512 (the
    // last one shorter).
    void record(std::int64_t frames, std::size_t channels = 1) {
        for (std::int64_t done = 0; done < frames; done += 512) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(512, frames - done));
            Array2D block(channels, n);
            for (std::size_t c = 0; c < channels; ++c)
                for (std::size_t i = 0; i < n; ++i)
                    block(c, i) = sample(recorded + static_cast<std::int64_t>(i), c);
            player.handle_new_data(block);
            recorded += static_cast<std::int64_t>(n);
        }
    }

    // One callback of 512 frames, as the stream calls it.
    std::vector<std::int16_t> pull() {
        std::vector<std::int16_t> out(512 * static_cast<std::size_t>(channels), std::int16_t{-1});
        callback(out.data(), 512, nullptr, 0);
        return out;
    }

    const int channels;
    AudioBackend backend{AudioBackend::Mode::Detached};
    OutputCallback callback;
    int opened = 0;
    std::int64_t recorded = 0;
    Player player;
};

// An output buffer whose first write holds the writing thread inside the
// callback until released, as a driver thread stalled mid-callback would:
// the buffer starts write-protected, and the fault handler waits before it
// makes the page writable and lets the write go on.
class HeldBuffer {
public:
    explicit HeldBuffer(std::size_t samples)
        : m_size((samples * sizeof(std::int16_t) + page() - 1) / page() * page()) {
        s_page = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        s_size = m_size;
        s_held = false;
        s_release = false;
        struct sigaction action {};
        action.sa_sigaction = &HeldBuffer::on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &s_previous);
    }
    ~HeldBuffer() {
        release();
        sigaction(SIGSEGV, &s_previous, nullptr);
        ::munmap(s_page, m_size);
    }
    std::int16_t* data() const { return static_cast<std::int16_t*>(s_page); }
    bool wait_until_held(std::chrono::milliseconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!s_held.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return s_held.load();
    }
    void release() { s_release = true; }

private:
    static std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
    static void on_fault(int, siginfo_t* info, void*) {
        auto* at = static_cast<char*>(info->si_addr);
        auto* begin = static_cast<char*>(s_page);
        if (at < begin || at >= begin + s_size) {
            // A real fault: the write faults again, into the previous handler.
            sigaction(SIGSEGV, &s_previous, nullptr);
            return;
        }
        s_held = true;
        while (!s_release.load()) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        ::mprotect(s_page, s_size, PROT_READ | PROT_WRITE);
    }

    std::size_t m_size;
    static inline void* s_page = nullptr;
    static inline std::size_t s_size = 0;
    static inline std::atomic<bool> s_held{false};
    static inline std::atomic<bool> s_release{false};
    static inline struct sigaction s_previous {};
};

}  // namespace

TEST(Player, TenSecondsPlayExactlyOnceFromTheOldestFrameThenStopByThemselves) {
    veltrane::test::LogCapture log;
    Rig rig;
    rig.record(10 * kRate);
    ASSERT_EQ(rig.player.recorded_len(), 10 * kRate);
    QSignalSpy stopped(&rig.player, &Player::stopped);
    QSignalSpy times(&rig.player, &Player::playback_time_changed);

    rig.player.play();
    EXPECT_EQ(log.count("Playing back 480000 samples"), 1);
    ASSERT_EQ(rig.opened, 1);
    ASSERT_EQ(rig.player.state(), PlayState::PLAYING);

    std::int64_t played = 0;
    int blocks = 0;
    while (rig.player.state() == PlayState::PLAYING && blocks < 2000) {
        const auto out = rig.pull();
        for (std::size_t i = 0; i < 512; ++i) {
            if (out[2 * i] == 0 && out[2 * i + 1] == 0)
                continue;
            ASSERT_EQ(out[2 * i], expected(sample(played, 0))) << "frame " << played;
            ASSERT_EQ(out[2 * i + 1], expected(sample(played, 0))) << "frame " << played;
            ++played;
        }
        ++blocks;
    }
    EXPECT_EQ(played, 480000);
    EXPECT_EQ(blocks, 938);  // 937.5 blocks: the last one half silence
    EXPECT_EQ(rig.player.state(), PlayState::STOPPING);
    // Until the stream stops, the callback plays silence.
    const auto after = rig.pull();
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::int16_t v) { return v == 0; }));
    // The stream stays open for the end's margin of silence: a server may
    // hold more than the latency it reports.
    rig.player.tick();
    EXPECT_TRUE(rig.player.has_stream());
    EXPECT_EQ(log.count("Reached end of playback"), 0);
    for (std::int64_t silent = 512; silent < Player::kEndTailFrames + 512; silent += 512)
        rig.pull();

    rig.player.tick();
    EXPECT_EQ(log.count("Reached end of playback"), 1);
    EXPECT_TRUE(rig.player.is_stopped());
    EXPECT_EQ(stopped.count(), 1);
    ASSERT_FALSE(times.isEmpty());
    EXPECT_EQ(times.last().at(0).toDouble(), 0.0);
    EXPECT_FALSE(rig.player.has_stream());
}

TEST(Player, StartsWhereTheStartTimeSaysNeverBeforeTheOldestFrame) {
    struct Case {
        double start;
        std::int64_t recorded;
        std::int64_t framesBeforeNewest;
    };
    const Case cases[] = {
        {0.0, 30 * kRate, 30 * kRate},        // exactly 0: the oldest frame
        {-12.3, 30 * kRate, 590400},          // 12.3 s before the newest
        {-40.0, 30 * kRate, 30 * kRate},      // before the oldest: the oldest
        {-0.5, 3 * kRate, 24000},             //
        {-5.0, 3 * kRate, 3 * kRate},         //
        {std::nan(""), 3 * kRate, 3 * kRate}  // unusable: as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Rig rig;
        rig.record(c.recorded);
        rig.player.play_start_time = c.start;
        rig.player.play();
        const std::int64_t first = rig.player.offset() - c.framesBeforeNewest;
        EXPECT_EQ(rig.player.play_offset(), first);
        const auto out = rig.pull();
        EXPECT_EQ(out[0], expected(sample(first, 0)));
    }
}

TEST(Player, AShorterHistoryCutsTheRecordingAndMovesPositionsIntoIt) {
    // Not playing: the start time moves into the shorter history.
    {
        Rig rig;
        rig.record(30 * kRate);
        rig.player.play_start_time = -20.0;
        QSignalSpy lengths(&rig.player, &Player::recorded_length_changed);
        QSignalSpy times(&rig.player, &Player::playback_time_changed);
        rig.player.set_history_seconds(10);
        ASSERT_EQ(lengths.count(), 1);
        EXPECT_EQ(lengths.at(0).at(0).toDouble(), 10.0);
        EXPECT_EQ(rig.player.play_start_time, -10.0);
        ASSERT_EQ(times.count(), 1);
        EXPECT_EQ(times.at(0).at(0).toDouble(), -10.0);
        EXPECT_EQ(rig.player.recorded_len(), 10 * kRate);
    }
    // Playing 25 s back: playback jumps to 10 s back and goes on with the
    // frames that were recorded there.
    {
        Rig rig(1);
        rig.record(30 * kRate);
        rig.player.play_start_time = -25.0;
        rig.player.play();
        rig.pull();
        QSignalSpy times(&rig.player, &Player::playback_time_changed);
        rig.player.set_history_seconds(10);
        ASSERT_EQ(times.count(), 1);
        EXPECT_EQ(times.at(0).at(0).toDouble(), -10.0);
        const std::int64_t at = rig.player.offset() - 10 * kRate;
        EXPECT_EQ(rig.player.play_offset(), at);
        const auto out = rig.pull();
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_EQ(out[i], expected(sample(at + static_cast<std::int64_t>(i), 0)));

        // Longer again: what was kept stays, recording goes on.
        rig.player.set_history_seconds(60);
        rig.record(20 * kRate);
        EXPECT_EQ(rig.player.recorded_len(), 30 * kRate);
        const auto more = rig.pull();
        EXPECT_EQ(more[0], expected(sample(at + 512, 0)));
    }
    Rig rig;
    try {
        rig.player.set_history_seconds(0);
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "History must have positive length");
    }
    EXPECT_EQ(rig.player.history_sec(), 30);
}

TEST(Player, PlayWhilePlayingChangesNothing) {
    veltrane::test::LogCapture log;
    Rig rig;
    rig.record(5 * kRate);
    rig.player.play();
    rig.pull();
    const std::int64_t at = rig.player.play_offset();
    rig.player.play_start_time = -1.0;
    rig.player.play();
    EXPECT_EQ(log.count("Already playing!"), 1);
    EXPECT_EQ(rig.player.play_offset(), at);
    EXPECT_EQ(rig.opened, 1);
}

TEST(Player, MapsRecordedChannelsOntoTheOutputChannels) {
    struct Case {
        std::size_t recorded;
        int output;
    };
    // Mono on every channel; two channels on the first two, the rest silent;
    // two channels onto a mono device: the first only.
    for (const Case c : {Case{1, 1}, Case{1, 2}, Case{1, 6}, Case{2, 2}, Case{2, 6}, Case{2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.recorded << " onto " << c.output);
        Rig rig(c.output);
        rig.record(kRate, c.recorded);
        rig.player.play();
        const auto out = rig.pull();
        for (std::int64_t i = 0; i < 512; ++i) {
            for (int ch = 0; ch < c.output; ++ch) {
                const auto uch = static_cast<std::size_t>(ch);
                const std::int16_t want =
                    c.recorded == 1 ? expected(sample(i, 0))
                                    : (uch < c.recorded ? expected(sample(i, uch)) : std::int16_t{0});
                ASSERT_EQ(out[static_cast<std::size_t>(i * c.output + ch)], want) << i << "/" << ch;
            }
        }
    }
}

TEST(Player, AnotherChannelCountStartsTheHistoryAgainFromSilence) {
    Rig rig;
    rig.record(2 * kRate, 1);
    rig.record(512, 2);
    EXPECT_EQ(rig.player.recorded_len(), 2 * kRate + 512);
    rig.player.play();
    const auto out = rig.pull();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(Player, WithoutAnOutputDeviceReturnsToStoppedAtOnce) {
    veltrane::test::LogCapture log;
    struct Case {
        const char* name;
        bool devices;
    };
    for (const Case c : {Case{"no device", false}, Case{"devices that fail", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        AudioBackend backend(AudioBackend::Mode::Detached);
        if (c.devices) {
            DeviceRecord d;
            d.name = "broken";
            d.max_output_channels = 2;
            backend.output_devices = {d, d};
        }
        // The real opener: PortAudio is not initialised in a detached backend.
        Player player(backend, nullptr);
        QSignalSpy stopped(&player, &Player::stopped);
        player.play();
        EXPECT_TRUE(player.is_stopped());
        EXPECT_FALSE(player.has_stream());
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(log.count("No output device could be opened, playback stopped"), 1);
        EXPECT_EQ(log.contains("ERROR player: Failed to open stream"), c.devices);
        // It can be asked again.
        player.play();
        EXPECT_EQ(stopped.count(), 2);
    }
}

TEST(Player, EndsWhileTheCaptureGoesOnAndItsPositionMoves) {
    Rig rig;
    rig.record(2 * kRate);
    QSignalSpy times(&rig.player, &Player::playback_time_changed);
    rig.player.play();
    int blocks = 0;
    double last = -3.0;
    while (rig.player.state() == PlayState::PLAYING && blocks < 1000) {
        rig.record(512);
        rig.pull();
        rig.player.tick();
        ASSERT_FALSE(times.isEmpty());
        const double t = times.last().at(0).toDouble();
        ASSERT_TRUE(t > last || t == 0.0) << t << " after " << last;
        last = t;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2 * kRate / 512 + 1);
    for (std::int64_t silent = 0; silent < Player::kEndTailFrames; silent += 512)
        rig.pull();
    rig.player.tick();
    EXPECT_TRUE(rig.player.is_stopped());
    EXPECT_EQ(times.last().at(0).toDouble(), 0.0);
}

TEST(Player, ReplacesItsStorageSafelyUnderARunningCallback) {
    // Under the sanitizers: no read of freed storage, no race.
    Rig rig(2);
    rig.record(kRate);
    rig.player.play();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<std::int16_t> out(512 * 2);
        while (!done.load())
            rig.callback(out.data(), 512, nullptr, 0);
    });
    for (int i = 0; i < 40; ++i) {
        rig.player.set_history_seconds(1 + i % 3);
        rig.record(2048, 1 + static_cast<std::size_t>(i % 2));
    }
    done = true;
    audio.join();
    EXPECT_EQ(rig.player.recorded_len(), 48000);
}

TEST(Player, ACallbackStalledInsideHoldsNeitherTheGuiThreadNorItsStorage) {
    Rig rig(2);
    rig.record(kRate);
    rig.player.play();
    const std::int64_t first = rig.player.play_offset();

    HeldBuffer out(512 * 2);
    std::thread audio([&] { rig.callback(out.data(), 512, nullptr, 0); });
    ASSERT_TRUE(out.wait_until_held(std::chrono::seconds(10)));
    // Should the swap wait for the callback after all, let it go in the end
    // so the test can fail rather than hang.
    std::atomic<bool> swapped{false};
    std::thread rescue([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!swapped.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        out.release();
    });
    const auto start = std::chrono::steady_clock::now();
    rig.player.set_history_seconds(2);  // another storage
    const auto took = std::chrono::steady_clock::now() - start;
    swapped = true;
    rescue.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(rig.player.storages_kept_aside(), 1u);

    // The stalled callback goes on reading the storage it started with.
    out.release();
    audio.join();
    for (std::int64_t i = 0; i < 512; ++i)
        ASSERT_EQ(out.data()[2 * i], expected(sample(first + i, 0))) << i;
    rig.record(512);
    EXPECT_EQ(rig.player.storages_kept_aside(), 0u);
    // Callbacks from now on read the new storage.
    const auto next = rig.pull();
    EXPECT_EQ(next[0], expected(sample(first + 512, 0)));
}

TEST(Player, ACallbackAfterThePlayerIsGoneTouchesOnlyWhatItShares) {
    // A stream abandoned to a driver that never returned may call back
    // after the player is destroyed.
    OutputCallback late;
    {
        Rig rig(2);
        rig.record(5 * kRate);
        rig.player.play();
        rig.pull();
        late = rig.callback;
    }
    std::vector<std::int16_t> out(512 * 2, std::int16_t{-1});
    for (int i = 0; i < 3; ++i)
        late(out.data(), 512, nullptr, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}
