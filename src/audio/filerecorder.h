#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiofilewriter.h"
#include "audio/captureringbuffer.h"
#include "core/array2d.h"

namespace veltrane::audio {

// Records the input to a growing WAV/RF64 file until stopped.
//
// The frames go through a lock-free ring to a writer thread of its own, so
// a slow disk never holds up whoever feeds the recorder. When the ring is
// full the frames that do not fit are dropped and counted: a recording with
// gaps always says so. The file's header follows every write, so a crash
// leaves it readable up to the last block written.
//
// A write failure (disk full, device gone) stops the writing; error() then
// says why and the frames fed after it count as dropped.
//
// Thread contract: the constructor, push(), stop() and the read-outs run on
// one thread (the GUI thread); the writer thread shares only the ring, the
// atomics and the error text (under a mutex). push() never waits.
class FileRecorder {
public:
    // About 10.9 s of stereo at 48 kHz: a disk that stalls for seconds
    // loses nothing.
    static constexpr std::size_t kRingFrames = 524288;

    struct Options {
        std::size_t ring_frames = kRingFrames;  // a power of two
        // Called on the writer thread before each write (tests: a stalled disk).
        std::function<void()> before_write;
    };

    // Creates the file now: a failure throws with the writer's message.
    FileRecorder(const std::string& path, int channels, int rate);
    FileRecorder(const std::string& path, int channels, int rate, Options options);
    // Stops as stop() does, ignoring its error.
    ~FileRecorder();
    FileRecorder(const FileRecorder&) = delete;
    FileRecorder& operator=(const FileRecorder&) = delete;

    // Interleaved frames of channels() floats each.
    void push(const float* interleaved, std::size_t frames);
    // A block of channels() rows (the views' blocks).
    void push(const Array2D& block);

    // Writes what the ring still holds, closes the file and ends the
    // thread. Returns the error text, empty when the whole file is written.
    std::string stop();

    const std::string& path() const { return m_path; }
    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    bool stopped() const { return m_stopped; }
    // Frames fed so far, whether or not they were written.
    std::int64_t frames_pushed() const { return m_pushed; }
    std::int64_t frames_written() const { return m_written.load(std::memory_order_acquire); }
    std::int64_t frames_dropped() const { return m_dropped; }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    std::string error() const;

private:
    void run();
    // Writes what the ring holds; false after a failure.
    bool drain();

    std::string m_path;
    int m_channels;
    int m_rate;
    Options m_options;
    std::unique_ptr<AudioFileWriter> m_writer;
    CaptureRingBuffer m_ring;
    std::vector<float> m_scratch;
    std::int64_t m_pushed = 0;
    std::int64_t m_dropped = 0;
    bool m_stopped = false;
    std::atomic<std::int64_t> m_written{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopRequested{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_error;
    std::thread m_thread;
};

}  // namespace veltrane::audio
