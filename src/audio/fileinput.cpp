/*
 * Plays an audio file as an input. fetch() reads frames into m_pending and emits them as fixed
 * blocks of kBlock frames through new_data_available. Pacing comes from one of three sources: a
 * time budget per call at full speed, the frames the output callback has taken from the Shared
 * ring, or the wall clock when nothing plays. m_pendingStart is the file frame of the first
 * pending frame and defines position(). seek() empties m_pending and asks the callback to flush
 * the ring. fail() stops playback, and play() and fetch() refuse to run after it.
 */
#include "audio/fileinput.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "audio/audiobackend.h"
#include "audio/captureringbuffer.h"
#include "audio/int16sample.h"
#include "core/constants.h"
#include "core/error.h"
#include "core/log.h"

namespace veltrane::audio {

namespace {
constexpr std::size_t kBlock = FRAMES_PER_BUFFER;
constexpr std::size_t kReadFrames = 4096;
constexpr std::size_t kRingFrames = 32768;
// How often the file is looked for while open.
constexpr int kExistenceCheckMs = 500;

}  // namespace

// What the output callback shares with the input; held by the callback, so
// a stream abandoned to a driver that never returned finds it still there.
struct FileInput::Shared {
    // The ring has one channel per row, 1 or 2 depending on m_duo.
    explicit Shared(std::size_t channels) : ring(kRingFrames, channels) {}
    CaptureRingBuffer ring;
    // Frames taken from the ring and played.
    std::atomic<std::uint64_t> consumed{0};
    // Set by the GUI thread to have the callback drop what the ring holds;
    // cleared by the callback once done.
    std::atomic<bool> flush{false};
    // Cleared before the stream is closed, so a callback arriving late writes only silence.
    std::atomic<bool> active{true};

    // Audio thread.
    void render(std::int16_t* out, unsigned long frames, std::size_t outChannels) {
        // Zeroed first, so every early return and every frame the ring lacks plays as silence.
        std::fill(out, out + frames * outChannels, std::int16_t{0});
        if (!active.load(std::memory_order_acquire))
            return;
        if (flush.load(std::memory_order_acquire)) {
            // The callback drains the ring itself because it is the ring's only reader; the GUI
            // thread only raises the flag.
            ring.advanceRead(ring.readAvailable());
            flush.store(false, std::memory_order_release);
            return;
        }
        const auto regions = ring.readRegions(frames);
        const std::size_t nch = ring.channels();
        const std::size_t firstFrames = regions.first.size() / nch;
        auto put = [&](const float* f, std::size_t count, std::size_t at) {
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t* o = out + (at + i) * outChannels;
                // A mono row is copied to every output channel. With two rows only the first
                // min(2, outChannels) channels get them; the others stay silent.
                if (nch == 1)
                    std::fill_n(o, outChannels, to_int16(f[i]));
                else
                    for (std::size_t c = 0; c < std::min(nch, outChannels); ++c)
                        o[c] = to_int16(f[i * nch + c]);
            }
        };
        put(regions.first.data(), firstFrames, 0);
        put(regions.second.data(), regions.frames - firstFrames, firstFrames);
        ring.advanceRead(regions.frames);
        // fetch() paces emission from this count of frames actually played.
        consumed.fetch_add(regions.frames, std::memory_order_release);
    }
};

FileInput::FileInput(const QString& path, bool duo, AudioBackend& backend, QObject* parent,
                     StreamOpener opener)
    : QObject(parent),
      m_logger(logging::get("fileinput")),
      m_backend(backend),
      m_opener(std::move(opener)),
      m_control(AudioBackend::kStreamControlDeadline),
      m_path(path),
      m_duo(duo) {
    if (!m_opener)
        m_opener = [&backend](const DeviceRecord& d, OutputCallback cb) {
            return backend.open_output_stream(d, std::move(cb));
        };
    m_reader = std::make_unique<AudioFileReader>(path.toStdString());
    // The second selected channel is file channel 1 when the file has one, otherwise channel 0
    // again.
    m_second = m_reader->file_channels() > 1 ? 1 : 0;
    apply_channels();
    m_logger->info("Opened '{}': {}, {} channels at {} Hz, {:.3f} s", path.toStdString(),
                   m_reader->format_name(), m_reader->file_channels(), m_reader->file_rate(),
                   m_reader->duration());
    if (!m_reader->warning().empty())
        m_logger->warn("{}", m_reader->warning());
    m_existence.start();
}

FileInput::~FileInput() {
    close_output();
}

QString FileInput::file_name() const {
    return QFileInfo(m_path).fileName();
}

double FileInput::position() const {
    return static_cast<double>(m_pendingStart) / SAMPLING_RATE;
}

double FileInput::clock() const {
    double t = static_cast<double>(m_emittedTotal) / SAMPLING_RATE;
    // Between blocks, the wall time since pacing restarted beyond what was emitted is added,
    // capped at one block. The clock therefore runs at most one block ahead of the emitted data.
    if (m_playing && !m_fullSpeed && m_wall.isValid())
        t += std::min(static_cast<double>(m_wall.nsecsElapsed()) * 1e-9 -
                          static_cast<double>(m_emittedSince) / SAMPLING_RATE,
                      static_cast<double>(kBlock) / SAMPLING_RATE);
    return t;
}

void FileInput::apply_channels() {
    const std::size_t rows = m_duo ? 2 : 1;
    m_reader->select_channels(m_duo ? std::vector<int>{m_first, m_second} : std::vector<int>{m_first});
    m_block.resize(rows, kBlock);
    m_readBuffer.assign(kReadFrames * rows, 0.0f);
    // A new Shared is needed only when the row count changes. A running stream is reopened,
    // because its callback captured the old Shared.
    if (!m_shared || m_shared->ring.channels() != rows) {
        const bool reopen = m_stream != nullptr;
        close_output();
        m_shared = std::make_shared<Shared>(rows);
        if (reopen)
            open_output();
    }
}

void FileInput::set_channels(int first, int second) {
    const int n = m_reader->file_channels();
    // Clamped into the file's channels: with 2 channels, (5, -1) becomes (1, 0).
    first = std::clamp(first, 0, n - 1);
    second = std::clamp(second, 0, n - 1);
    if (first == m_first && second == m_second)
        return;
    m_first = first;
    m_second = second;
    // The position is taken before the reselection; the seek then reads again from there, because
    // m_pending holds the old channels.
    const double at = position();
    apply_channels();
    seek(at);
}

bool FileInput::open_output() {
    if (m_stream)
        return true;
    const std::size_t rows = m_shared->ring.channels();
    // Devices are tried in list order. The first one that opens and starts within the deadline is
    // used, and each failure is logged before the next is tried.
    for (const DeviceRecord& d : m_backend.output_devices) {
        try {
            const auto channels = static_cast<std::size_t>(std::max(d.max_output_channels, 0));
            std::unique_ptr<OutputStream> s =
                m_opener(d, [shared = m_shared, channels](
                                std::int16_t* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                                PaStreamCallbackFlags) { shared->render(out, frames, channels); });
            OutputStream* raw = s.get();
            if (!m_control.run([raw] { raw->start(); })) {
                // The call that hangs keeps the stream.
                (void)s.release();
                throw Error("Starting the output stream did not return in time");
            }
            m_stream = std::move(s);
            m_logger->info("Playing the file through '{}' ({} channels from {})", d.name.toStdString(),
                           channels, rows);
            return true;
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to open an output stream for the file", e);
        }
    }
    m_logger->warn("No output device plays the file: it is paced by the clock");
    return false;
}

void FileInput::close_output() {
    if (!m_stream)
        return;
    m_shared->active.store(false, std::memory_order_release);
    // Deleted on the control worker, since closing can block in the driver; a timeout is only
    // logged.
    if (!m_control.run([raw = m_stream.release()] { delete raw; }))
        m_logger->error("Closing the output stream did not return within {} s",
                        m_control.deadline().count() / 1000.0);
    // A stream that may still call back holds the old shared state.
    m_shared = std::make_shared<Shared>(m_shared->ring.channels());
}

void FileInput::set_play_through(bool on) {
    if (on == m_playThrough)
        return;
    m_playThrough = on;
    if (m_playing && !m_fullSpeed) {
        if (on)
            open_output();
        else
            close_output();
    }
    // The read-ahead and the ring's contents are discarded, so playback goes on from the same
    // position under the new setting.
    seek(position());
}

void FileInput::set_full_speed(bool on) {
    if (on == m_fullSpeed)
        return;
    m_fullSpeed = on;
    if (on)
        close_output();
    else if (m_playing && m_playThrough)
        open_output();
    seek(position());
}

void FileInput::restart_pacing() {
    m_emittedSince = 0;
    // The baseline makes the due count only frames played since this restart.
    m_consumedBase = m_shared->consumed.load(std::memory_order_acquire);
    m_wall.start();
}

void FileInput::play() {
    if (m_playing || m_failed)
        return;
    // Playing again at the end starts from the beginning.
    if (m_atEnd && m_pending.empty())
        seek(0.0);
    m_playing = true;
    if (m_playThrough && !m_fullSpeed)
        open_output();
    restart_pacing();
    emit playing_changed(true);
}

void FileInput::pause() {
    if (!m_playing)
        return;
    m_playing = false;
    // What was read ahead is read again at the resume.
    seek(position());
    emit playing_changed(false);
}

void FileInput::seek(double seconds) {
    // Rounded to a frame and clamped to 0..frames(): a negative time gives 0, and one past the end
    // gives the last position.
    const auto frame = std::clamp<std::int64_t>(std::llround(seconds * SAMPLING_RATE), 0, m_reader->frames());
    m_pending.clear();
    // A flag instead of touching the ring, since the callback is its only reader.
    m_shared->flush.store(true, std::memory_order_release);
    try {
        m_reader->seek(frame);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    m_pendingStart = frame;
    m_atEnd = false;
    restart_pacing();
    emit position_changed(position());
}

void FileInput::fail(const QString& message) {
    // m_failed makes play() and fetch() return at once from now on.
    m_failed = true;
    m_playing = false;
    close_output();
    m_logger->error("{}", message.toStdString());
    emit playing_changed(false);
    emit failed(message);
}

std::size_t FileInput::read_ahead(std::size_t frames) {
    const std::size_t rows = m_block.rows();
    std::size_t total = 0;
    while (total < frames) {
        const std::size_t want = std::min(frames - total, kReadFrames);
        std::size_t got = m_reader->read(m_readBuffer.data(), want);
        // A read of 0 frames means the end. When looping, the file is rewound once, and a second
        // empty read ends playback instead of spinning.
        if (got == 0) {
            if (!m_loop) {
                m_atEnd = true;
                break;
            }
            // Looping: the pending frames run on across the seam; the
            // position follows the first of them.
            m_reader->seek(0);
            got = m_reader->read(m_readBuffer.data(), want);
            if (got == 0) {
                m_atEnd = true;
                break;
            }
        }
        m_pending.insert(m_pending.end(), m_readBuffer.begin(),
                         m_readBuffer.begin() + static_cast<std::ptrdiff_t>(got * rows));
        // The ring is fed only while an output stream exists, and it takes the same frames as
        // m_pending.
        if (m_stream)
            m_shared->ring.write(m_readBuffer.data(), got);
        total += got;
    }
    return total;
}

void FileInput::emit_blocks(std::int64_t due) {
    const std::size_t rows = m_block.rows();
    const std::int64_t length = m_reader->frames();
    // A negative due emits exactly one block per call; the full-speed loop repeats the call.
    while (m_emittedSince < due || (due < 0)) {
        const std::size_t available = m_pending.size() / rows;
        // A partial block goes out only at the end of the file; otherwise the loop waits for more
        // frames.
        if (available < kBlock && !(m_atEnd && available > 0))
            break;
        // The last, partial block ends in silence.
        const std::size_t n = std::min(available, kBlock);
        for (std::size_t i = 0; i < kBlock; ++i)
            for (std::size_t r = 0; r < rows; ++r)
                m_block.row(r)[i] = i < n ? static_cast<double>(m_pending[i * rows + r]) : 0.0;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n * rows));
        m_pendingStart += static_cast<std::int64_t>(n);
        // When looping, the position wraps: with a length of 48000 frames, 48200 becomes 200.
        if (m_pendingStart >= length && m_loop)
            m_pendingStart -= length;
        // Each block counts as a full kBlock, even a partial last one, so the clock moves by whole
        // blocks.
        m_emittedSince += static_cast<std::int64_t>(kBlock);
        m_emittedTotal += static_cast<std::int64_t>(kBlock);
        emit new_data_available(m_block, static_cast<double>(m_emittedTotal) / SAMPLING_RATE, false);
        if (due < 0)
            break;
    }
}

void FileInput::fetch() {
    if (!m_playing || m_failed)
        return;
    // Whether the file exists is checked at most every 500 ms, not on every call.
    if (m_existence.elapsed() >= kExistenceCheckMs) {
        m_existence.restart();
        if (!QFileInfo::exists(m_path)) {
            fail(QStringLiteral("'%1' is gone (moved or deleted) while it was open").arg(m_path));
            return;
        }
    }
    const std::size_t rows = m_block.rows();
    try {
        if (m_fullSpeed) {
            QElapsedTimer budget;
            budget.start();
            // The budget bounds how long one call spends emitting.
            while (budget.elapsed() < kFullSpeedBudgetMs) {
                if (m_pending.size() / rows < kBlock && !m_atEnd)
                    read_ahead(kReadFrames);
                if (m_pending.empty())
                    break;
                emit_blocks(-1);
            }
        } else {
            // While the output device drops what it held, nothing new goes in.
            if (m_stream && m_shared->flush.load(std::memory_order_acquire))
                return;
            // With an output stream, due counts the frames played since the restart. Otherwise it
            // is the elapsed wall time in frames: after 0.5 s, SAMPLING_RATE / 2.
            const std::int64_t due =
                m_stream ? static_cast<std::int64_t>(m_shared->consumed.load(std::memory_order_acquire) -
                                                     m_consumedBase)
                         : m_wall.nsecsElapsed() * SAMPLING_RATE / 1'000'000'000;
            // With output, reading stays kLookAheadFrames ahead so the ring holds frames before
            // the device asks for them; without output, one block ahead.
            const std::int64_t ahead = m_stream ? kLookAheadFrames : static_cast<std::int64_t>(kBlock);
            const std::int64_t read = m_emittedSince + static_cast<std::int64_t>(m_pending.size() / rows);
            // With 1000 emitted, 200 pending, due 1500 and ahead 500, another 800 frames are read.
            if (!m_atEnd && read < due + ahead)
                read_ahead(static_cast<std::size_t>(due + ahead - read));
            emit_blocks(due);
        }
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    emit position_changed(position());
    // Playback ends only once everything read has also been emitted.
    if (m_atEnd && m_pending.empty()) {
        m_playing = false;
        close_output();
        m_logger->info("Reached the end of '{}'", m_path.toStdString());
        emit playing_changed(false);
        emit finished();
    }
}

}  // namespace veltrane::audio
