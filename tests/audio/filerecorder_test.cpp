// The recorder: what is fed is what lands in the file, a writer that cannot
// keep up drops frames and counts them, and a process killed or a disk
// filled mid-recording leaves a file readable up to its last written block.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>

#include "audio/filerecorder.h"
#include "core/array2d.h"

using veltrane::Array2D;
using veltrane::audio::FileRecorder;

namespace {

// Distinct in every sample: a lost, repeated or swapped frame shows.
float sample(std::int64_t frame, int channel) {
    return static_cast<float>(((frame * 7 + channel * 3) % 20011) / 20011.0 - 0.5);
}

std::vector<float> frames_from(std::int64_t first, std::int64_t count, int channels) {
    std::vector<float> out(static_cast<std::size_t>(count * channels));
    for (std::int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] = sample(first + i, c);
    return out;
}

struct FileContent {
    bool opened = false;
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

// Read with libsndfile directly, not with the program's reader.
FileContent read_file(const std::string& path) {
    FileContent content;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return content;
    content.opened = true;
    content.channels = info.channels;
    content.rate = info.samplerate;
    content.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    content.samples.resize(
        static_cast<std::size_t>(sf_readf_float(f, content.samples.data(), info.frames) * info.channels));
    sf_close(f);
    return content;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// Interleaved frames and the views' blocks (rows of doubles) alike, sample
// for sample, with nothing counted as dropped.
TEST(FileRecorder, WritesWhatWasFed) {
    QTemporaryDir dir;
    for (int channels : {1, 2}) {
        const std::string path = (dir.path() + QStringLiteral("/take%1.wav").arg(channels)).toStdString();
        constexpr std::int64_t kBlock = 512;
        constexpr int kBlocks = 200;
        FileRecorder recorder(path, channels, 48000);
        Array2D block(static_cast<std::size_t>(channels), kBlock);
        for (int b = 0; b < kBlocks; ++b) {
            if (b % 2 == 0) {
                const auto data = frames_from(b * kBlock, kBlock, channels);
                recorder.push(data.data(), kBlock);
            } else {
                for (int c = 0; c < channels; ++c)
                    for (std::int64_t i = 0; i < kBlock; ++i)
                        block.row(std::size_t(c))[std::size_t(i)] = sample(b * kBlock + i, c);
                recorder.push(block);
            }
        }
        EXPECT_EQ(recorder.stop(), "");
        EXPECT_EQ(recorder.frames_dropped(), 0);
        EXPECT_EQ(recorder.frames_written(), kBlock * kBlocks);

        const FileContent content = read_file(path);
        ASSERT_TRUE(content.opened);
        EXPECT_EQ(content.channels, channels);
        EXPECT_EQ(content.rate, 48000);
        ASSERT_EQ(content.frames(), kBlock * kBlocks);
        EXPECT_TRUE(content.samples == frames_from(0, kBlock * kBlocks, channels)) << channels;
    }
}

// A writer held up (a stalled disk) never holds up the feeder: what the
// ring cannot take is dropped and counted, and the file holds exactly the
// frames that fitted, in order.
TEST(FileRecorder, StalledWriterDropsAndCounts) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/stalled.wav").toStdString();
    std::atomic<bool> held{true};
    FileRecorder::Options options;
    options.ring_frames = 1024;
    options.before_write = [&held] {
        while (held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    FileRecorder recorder(path, 2, 48000, options);
    const auto data = frames_from(0, 5120, 2);
    for (int b = 0; b < 10; ++b)
        recorder.push(data.data() + b * 512 * 2, 512);
    EXPECT_EQ(recorder.frames_pushed(), 5120);
    EXPECT_EQ(recorder.frames_dropped(), 4096);
    EXPECT_EQ(recorder.frames_written(), 0);

    held = false;
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_EQ(recorder.frames_written(), 1024);
    const FileContent content = read_file(path);
    ASSERT_EQ(content.frames(), 1024);
    EXPECT_TRUE(content.samples == frames_from(0, 1024, 2));
}

// SIGKILL (no stop, no close, no flush of the process's own) while
// recording: the file opens and holds every frame written before.
TEST(FileRecorder, SurvivesAKill) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/killed.wav").toStdString();
    constexpr std::int64_t kFrames = 48000;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        FileRecorder recorder(path, 2, 48000);
        const auto data = frames_from(0, kFrames, 2);
        for (std::int64_t at = 0; at < kFrames; at += 480)
            recorder.push(data.data() + at * 2, 480);
        if (!wait_for([&] { return recorder.frames_written() == kFrames; }))
            ::_exit(1);
        [[maybe_unused]] const ssize_t sent = ::write(ready[1], "k", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool told = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(told) << "the child did not get its frames written";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const FileContent content = read_file(path);
    ASSERT_TRUE(content.opened);
    EXPECT_EQ(content.channels, 2);
    ASSERT_EQ(content.frames(), kFrames);
    EXPECT_TRUE(content.samples == frames_from(0, kFrames, 2));
}

// The disk filling up mid-recording (a small tmpfs in a mount namespace of
// a child's own): the recording stops with the system's reason, later
// frames count as dropped, and the file stays readable with its frames.
TEST(FileRecorder, FullDiskStopsWithTheReason) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/full.wav").toStdString();
    const QByteArray mount_point = QFile::encodeName(dir.path());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.constData(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(77);
        std::ostringstream report;
        {
            FileRecorder recorder(path, 2, 48000);
            const auto data = frames_from(0, 48000, 2);
            for (std::int64_t at = 0; at < 48000 && !recorder.failed(); at += 480) {
                recorder.push(data.data() + at * 2, 480);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            wait_for([&] { return recorder.failed(); });
            recorder.push(data.data(), 480);
            const std::string error = recorder.stop();
            const FileContent content = read_file(path);
            const bool same = content.opened && content.samples == frames_from(0, content.frames(), 2) &&
                              content.frames() > 0;
            report << recorder.frames_written() << ' ' << recorder.frames_pushed() << ' '
                   << recorder.frames_dropped() << ' ' << content.frames() << ' ' << same << '\n'
                   << error;
        }
        const std::string text = report.str();
        [[maybe_unused]] const ssize_t sent = ::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    std::istringstream in(text);
    std::int64_t written = 0, pushed = 0, dropped = 0, in_file = 0;
    bool same = false;
    in >> written >> pushed >> dropped >> in_file >> same;
    std::string error;
    std::getline(in >> std::ws, error);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 48000);
    EXPECT_EQ(written + dropped, pushed) << text;
    // The write that failed may have left a part of itself: whole frames,
    // in order, that the header counts.
    EXPECT_GE(in_file, written) << text;
    EXPECT_TRUE(same) << text;
    EXPECT_NE(error.find("Cannot write '" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}
