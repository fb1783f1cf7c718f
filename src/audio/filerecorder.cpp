/*
 * Takes frames on the caller's thread into a CaptureRingBuffer and writes them to disk on a thread
 * of its own, started by the constructor. push() only counts and copies into the ring. The writer
 * loop drains the ring, waits up to the poll interval between passes, and ends when stop() raises
 * the request flag and wakes it. stop() joins the thread, then finishes the file unless a write
 * failed, and returns the error text kept under the mutex.
 */
#include "audio/filerecorder.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "core/error.h"

namespace veltrane::audio {

namespace {
// How often the writer looks for frames: the feeder never signals it (that
// would take a lock), and a tick of the display brings a few blocks.
constexpr std::chrono::milliseconds kWriterPoll{20};
}  // namespace

FileRecorder::FileRecorder(const std::string& path, int channels, int rate)
    : FileRecorder(path, channels, rate, Options{}) {}

FileRecorder::FileRecorder(const std::string& path, int channels, int rate, Options options)
    : m_path(path),
      m_channels(channels),
      m_rate(rate),
      m_options(std::move(options)),
      m_writer(std::make_unique<AudioFileWriter>(path, AudioFileWriter::Format::Rf64Float, channels, rate,
                                                 AudioFileWriter::Commit::AsWritten)),
      m_ring(m_options.ring_frames, static_cast<std::size_t>(channels)) {
    // Started in the body, once the writer and the ring that run() uses straight away are both
    // built.
    m_thread = std::thread([this] { run(); });
}

FileRecorder::~FileRecorder() {
    if (!m_stopped)
        stop();
}

void FileRecorder::push(const float* interleaved, std::size_t frames) {
    if (m_stopped || frames == 0)
        return;
    // Counted before the ring write, so frames_pushed includes the frames dropped below.
    m_pushed += static_cast<std::int64_t>(frames);
    // After a failure nothing more reaches the file.
    const std::size_t fitted =
        m_failed.load(std::memory_order_acquire) ? 0 : m_ring.write(interleaved, frames);
    // With 512 frames pushed and room for 300, 212 are counted as dropped.
    m_dropped += static_cast<std::int64_t>(frames - fitted);
}

void FileRecorder::push(const Array2D& block) {
    const std::size_t rows = block.rows();
    const std::size_t frames = block.cols();
    if (rows != static_cast<std::size_t>(m_channels))
        throw Error(
            fmt::format("Recording '{}': a block of {} channels for a file of {}", m_path, rows, m_channels));
    // Planar to interleaved: frame i of channel r goes to i*rows+r, so with 2 rows, frame 3 of row
    // 1 lands at index 7. The scratch vector is reused and only reallocates when a block grows.
    m_scratch.resize(rows * frames);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = block.row(r);
        for (std::size_t i = 0; i < frames; ++i)
            m_scratch[i * rows + r] = static_cast<float>(row[i]);
    }
    push(m_scratch.data(), frames);
}

bool FileRecorder::drain() {
    while (m_ring.readAvailable() > 0) {
        if (m_options.before_write)
            m_options.before_write();
        // The readable data may wrap the ring's end, so it comes as up to two regions; the second
        // holds regions.frames minus the first's frames.
        const auto regions = m_ring.readRegions(m_ring.readAvailable());
        try {
            // Region sizes are in floats; dividing by the channel count gives frames.
            const std::size_t first = regions.first.size() / static_cast<std::size_t>(m_channels);
            m_writer->write(regions.first.data(), first);
            if (!regions.second.empty())
                m_writer->write(regions.second.data(), regions.frames - first);
        } catch (const std::exception& e) {
            {
                std::lock_guard lock(m_mutex);
                m_error = e.what();
            }
            // The flag stops push() from adding to the ring. The ring is not advanced, so the
            // unwritten frames stay for stop() to count as dropped.
            m_failed.store(true, std::memory_order_release);
            return false;
        }
        // Advanced only after both writes succeed, which frees that space for push().
        m_ring.advanceRead(regions.frames);
        m_written.store(m_writer->frames_written(), std::memory_order_release);
    }
    return true;
}

void FileRecorder::run() {
    for (;;) {
        // Read the request first: what was pushed before it is then written.
        const bool last = m_stopRequested.load(std::memory_order_acquire);
        // After a failure the thread ends at once; stop() then only joins it.
        if (!drain() || last)
            return;
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, kWriterPoll,
                        [this] { return m_stopRequested.load(std::memory_order_acquire); });
    }
}

std::string FileRecorder::stop() {
    // A second call, or the destructor after stop(), returns the same text without joining again.
    if (m_stopped)
        return error();
    m_stopped = true;
    {
        // Storing under the mutex means the writer cannot test the predicate, miss the store and
        // then sleep through the notify.
        std::lock_guard lock(m_mutex);
        m_stopRequested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_failed.load(std::memory_order_acquire)) {
        // Taken from the feeder but never written: lost like the rest.
        m_dropped += static_cast<std::int64_t>(m_ring.readAvailable());
    } else {
        try {
            // Finished only after the join, so the writer has a single user here.
            m_writer->finish();
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_error = e.what();
            m_failed.store(true, std::memory_order_release);
        }
    }
    m_writer.reset();
    return error();
}

std::string FileRecorder::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace veltrane::audio
