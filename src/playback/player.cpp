#include "playback/player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "audio/audiobackend.h"
#include "audio/int16sample.h"
#include "core/constants.h"
#include "core/error.h"
#include "core/log.h"

namespace veltrane::playback {

// The recorded frames as 32-bit floats, interleaved, frame n in slot
// n mod capacity. Captured samples are 32-bit floats to begin with, so this
// keeps them exactly in a sixth of the room of the two-copy double history.
struct Player::Storage {
    Storage(std::size_t nchannels, std::int64_t historyFrames)
        : channels(nchannels),
          history(historyFrames),
          capacity(historyFrames + kMarginFrames),
          samples(nchannels * static_cast<std::size_t>(capacity), 0.0f) {}

    float* frame(std::int64_t n) {
        return samples.data() + static_cast<std::size_t>(n % capacity) * channels;
    }

    const std::size_t channels;
    const std::int64_t history;
    const std::int64_t capacity;
    std::vector<float> samples;
};

// One stream's hold on the shared state. `reading` is the storage its
// running callback reads (null between callbacks): published before the
// callback trusts the pointer, so the GUI thread never frees a storage
// under it. Each stream has its own, so an abandoned stream stuck inside a
// callback holds back only the storage it was reading.
struct Player::Reader {
    std::atomic<const Storage*> reading{nullptr};
    // Cleared when the player lets go of the stream: its callbacks then play
    // silence and leave the playback state alone.
    std::atomic<bool> active{true};
    std::atomic<std::uint64_t> calls{0};
};

// What the player shares with its streams' callbacks. Each callback holds it
// by shared_ptr, so it outlives the player for as long as a stream may call.
struct Player::Shared {
    void render(Reader& reader, std::int16_t* out, unsigned long frames, std::size_t channels,
                const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status);
    // The storage to read, claimed in `reader`.
    const Storage* claim(Reader& reader);

    std::atomic<Storage*> storage{nullptr};
    std::atomic<std::int64_t> offset{0};
    std::atomic<std::int64_t> play_offset{0};
    std::atomic<std::int64_t> end{0};
    std::atomic<int> state{static_cast<int>(PlayState::STOPPED)};
    std::atomic<unsigned long> status{0};
    // Frames written but not yet heard (the device's buffer), and frames of
    // silence written since the recording ran out: positions and the end
    // follow what is heard, not what is written.
    std::atomic<std::int64_t> lag{0};
    std::atomic<std::int64_t> tail{0};

    // GUI thread only.
    std::unique_ptr<Storage> current;
    std::vector<std::unique_ptr<Storage>> aside;
    // Shared with the stream's callback, which may outlive the stream's
    // place here.
    std::vector<std::shared_ptr<Reader>> readers;
};

Player::Player(QObject* parent) : Player(audio::AudioBackend::instance(), parent) {}

Player::Player(audio::AudioBackend& backend, QObject* parent, StreamOpener opener)
    : QObject(parent),
      m_logger(logging::get("player")),
      m_backend(backend),
      m_opener(std::move(opener)),
      m_control(audio::AudioBackend::kStreamControlDeadline),
      m_shared(std::make_shared<Shared>()) {
    if (!m_opener)
        m_opener = [&backend](const audio::DeviceRecord& d, audio::OutputCallback cb) {
            return backend.open_output_stream(d, std::move(cb));
        };
    m_shared->current = std::make_unique<Storage>(1, history_samples());
    m_shared->storage.store(m_shared->current.get());
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &Player::tick);
    connect(this, &Player::stopping, this, &Player::on_stopping);
}

Player::~Player() {
    m_tick.stop();
    try {
        drop_stream();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to stop the output stream", e);
    }
}

std::int64_t Player::offset() const {
    return m_shared->offset.load(std::memory_order_relaxed);
}

std::int64_t Player::play_offset() const {
    return m_shared->play_offset.load(std::memory_order_relaxed);
}

PlayState Player::state() const {
    return static_cast<PlayState>(m_shared->state.load());
}

std::size_t Player::storages_kept_aside() const {
    return m_shared->aside.size();
}

std::size_t Player::channels() const {
    return m_shared->current->channels;
}

std::vector<float> Player::recorded_frames(std::int64_t frames) const {
    Storage& s = *m_shared->current;
    const std::int64_t n = std::clamp<std::int64_t>(frames, 0, m_recorded_len);
    std::vector<float> out(static_cast<std::size_t>(n) * s.channels);
    const std::int64_t off = offset();
    for (std::int64_t i = 0; i < n; ++i)
        std::copy_n(s.frame(off - n + i), s.channels, out.data() + static_cast<std::size_t>(i) * s.channels);
    return out;
}

std::int64_t Player::history_samples() const {
    return static_cast<std::int64_t>(m_history_sec) * SAMPLING_RATE;
}

void Player::replace_storage(std::unique_ptr<Storage> next) {
    Shared& sh = *m_shared;
    // A callback that claims the storage from now on gets the new one.
    sh.storage.store(next.get());
    sh.aside.push_back(std::move(sh.current));
    sh.current = std::move(next);
    release_storage();
}

void Player::release_storage() {
    Shared& sh = *m_shared;
    if (sh.aside.empty())
        return;
    auto in_use = [&](const std::unique_ptr<Storage>& s) {
        return std::any_of(sh.readers.begin(), sh.readers.end(),
                           [&](const std::shared_ptr<Reader>& r) { return r->reading.load() == s.get(); });
    };
    sh.aside.erase(std::remove_if(sh.aside.begin(), sh.aside.end(), [&](auto& s) { return !in_use(s); }),
                   sh.aside.end());
}

void Player::handle_new_data(const veltrane::Array2D& data) {
    const std::size_t rows = data.rows();
    const auto cols = static_cast<std::int64_t>(data.cols());
    if (rows == 0 || cols == 0)
        return;
    release_storage();
    // Another channel count starts the history again from silence.
    if (rows != m_shared->current->channels)
        replace_storage(std::make_unique<Storage>(rows, history_samples()));

    Storage& s = *m_shared->current;
    const std::int64_t off = offset();
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = data.row(r);
        std::int64_t slot = off % s.capacity;
        for (std::int64_t i = 0; i < cols; ++i) {
            s.samples[static_cast<std::size_t>(slot) * rows + r] = static_cast<float>(row[i]);
            if (++slot == s.capacity)
                slot = 0;
        }
    }
    m_shared->offset.store(off + cols, std::memory_order_release);

    const std::int64_t length = std::min(m_recorded_len + cols, history_samples());
    if (length != m_recorded_len) {
        m_recorded_len = length;
        emit recorded_length_changed(static_cast<double>(length) / SAMPLING_RATE);
    }
}

void Player::set_history_seconds(int new_len) {
    if (new_len <= 0)
        throw Error("History must have positive length");
    m_history_sec = new_len;
    const std::int64_t samples = history_samples();

    Storage& current = *m_shared->current;
    if (samples != current.history) {
        auto next = std::make_unique<Storage>(current.channels, samples);
        const std::int64_t off = offset();
        const std::int64_t kept = std::min({off, current.capacity, next->capacity});
        for (std::int64_t n = off - kept; n < off; ++n)
            std::copy_n(current.frame(n), next->channels, next->frame(n));
        replace_storage(std::move(next));
    }

    if (state() == PlayState::PLAYING) {
        const std::int64_t oldest = offset() - samples;
        std::int64_t p = m_shared->play_offset.load();
        bool moved = false;
        while (p < oldest && !(moved = m_shared->play_offset.compare_exchange_weak(p, oldest))) {
        }
        if (moved)
            emit playback_time_changed(position_of(oldest));
    }
    if (play_start_time < -new_len) {
        play_start_time = -new_len;
        if (state() != PlayState::PLAYING)
            emit playback_time_changed(-new_len);
    }
    if (samples < m_recorded_len) {
        m_recorded_len = samples;
        emit recorded_length_changed(new_len);
    }
}

double Player::position_of(std::int64_t frame) const {
    const std::int64_t end = m_shared->end.load(std::memory_order_relaxed);
    return static_cast<double>(std::min(frame, end) - end) / SAMPLING_RATE;
}

void Player::play() {
    if (!is_stopped()) {
        m_logger->info("Already playing!");
        return;
    }
    if (!m_outputTaken.isEmpty()) {
        m_logger->info("Playback waits: {}", m_outputTaken.toStdString());
        emit stopped();
        return;
    }
    Shared& sh = *m_shared;
    sh.state.store(static_cast<int>(PlayState::PLAYING));
    m_logger->info("Playing back {} samples", m_recorded_len);

    // The end is fixed now: with the capture running, playback still ends.
    const std::int64_t off = offset();
    const double start = std::isfinite(play_start_time) ? std::min(play_start_time, 0.0) : 0.0;
    std::int64_t first = off - m_recorded_len;
    if (start != 0.0)
        first = off + std::max(-m_recorded_len, static_cast<std::int64_t>(start * SAMPLING_RATE));
    sh.end.store(off);
    sh.play_offset.store(first);
    m_start = first;
    sh.status.store(0);
    sh.lag.store(0);
    sh.tail.store(0);
    m_reported_position = 1.0;

    if (!m_stream && !open_stream()) {
        m_logger->error("No output device could be opened, playback stopped");
        sh.state.store(static_cast<int>(PlayState::STOPPED));
        emit stopped();
        return;
    }
    m_seen_callbacks = m_reader->calls.load();
    m_since_callback.start();
    m_tick.start();
}

bool Player::open_stream() {
    for (const audio::DeviceRecord& d : m_backend.output_devices) {
        m_logger->info("Opening stream for {}", d.name.toStdString());
        auto fresh = std::make_shared<Reader>();
        Reader* reader = m_shared->readers.emplace_back(fresh).get();
        std::unique_ptr<audio::OutputStream> s;
        bool abandoned = false;
        try {
            const auto channels = static_cast<std::size_t>(std::max(d.max_output_channels, 0));
            s = m_opener(d, [shared = m_shared, reader = std::move(fresh), channels](
                                std::int16_t* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                                PaStreamCallbackFlags status) {
                shared->render(*reader, out, frames, channels, time, status);
            });
            audio::OutputStream* raw = s.get();
            if (!m_control.run([raw] { raw->start(); })) {
                s.release();
                abandoned = true;
                throw Error("Starting the output stream did not return in time");
            }
            m_stream = std::move(s);
            m_reader = reader;
            m_device = d;
            return true;
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to open stream", e);
            reader->active.store(false);
            if (s && !m_control.run([raw = s.release()] { delete raw; })) {
                m_logger->error("Closing the output stream did not return in time");
                abandoned = true;
            }
            // An abandoned stream may still call back: its reader stays.
            if (!abandoned)
                forget(reader);
        }
    }
    return false;
}

void Player::drop_stream() {
    if (!m_stream)
        return;
    Reader* reader = std::exchange(m_reader, nullptr);
    reader->active.store(false);
    // Closing discards what the device still holds: at the end it has all
    // been heard, and a stop asked for is meant to be heard at once.
    if (m_control.run([raw = m_stream.release()] { delete raw; }))
        forget(reader);
    else
        m_logger->error("Stopping the output stream did not return within {} s",
                        m_control.deadline().count() / 1000.0);
}

void Player::forget(Reader* reader) {
    auto& readers = m_shared->readers;
    readers.erase(std::remove_if(readers.begin(), readers.end(), [&](auto& r) { return r.get() == reader; }),
                  readers.end());
    release_storage();
}

void Player::stop() {
    if (state() == PlayState::PLAYING)
        on_stopping();
}

void Player::on_stopping() {
    if (is_stopped() && !m_stream)
        return;
    const double heard = audible_position();
    m_tick.stop();
    try {
        drop_stream();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to stop the output stream", e);
    }
    m_shared->state.store(static_cast<int>(PlayState::STOPPED));
    report_status_flags();
    report_position(heard);
    emit stopped();
}

double Player::audible_position() const {
    const Shared& sh = *m_shared;
    const std::int64_t lag = sh.lag.load(std::memory_order_relaxed);
    if (state() == PlayState::STOPPING)
        return std::min<double>(0.0, static_cast<double>(sh.tail.load() - lag) / SAMPLING_RATE);
    const std::int64_t p = sh.play_offset.load();
    return position_of(std::max(p - lag, std::min(m_start, p)));
}

void Player::report_position(double position) {
    if (position == m_reported_position)
        return;
    m_reported_position = position;
    emit playback_time_changed(position);
}

void Player::report_status_flags() {
    const unsigned long flags = m_shared->status.exchange(0);
    if (flags == 0)
        return;
    std::string names;
    auto add = [&](unsigned long flag, const char* name) {
        if (flags & flag)
            names += names.empty() ? name : std::string(", ") + name;
    };
    add(paOutputUnderflow, "output underflow");
    add(paOutputOverflow, "output overflow");
    add(paPrimingOutput, "priming output");
    add(paInputUnderflow, "input underflow");
    add(paInputOverflow, "input overflow");
    m_logger->warn("Output stream status: {}", names.empty() ? std::to_string(flags) : names);
}

void Player::tick() {
    release_storage();
    report_status_flags();
    const std::uint64_t calls = m_reader ? m_reader->calls.load() : m_seen_callbacks;
    if (calls != m_seen_callbacks) {
        m_seen_callbacks = calls;
        m_since_callback.start();
    } else if (m_stream && m_since_callback.elapsed() > kOutputLostMs) {
        m_logger->error("Playback stopped: the output device stopped calling back");
        on_stopping();
        return;
    }
    report_position(audible_position());
    if (state() == PlayState::STOPPING &&
        m_shared->tail.load() >= m_shared->lag.load(std::memory_order_relaxed) + kEndTailFrames) {
        m_logger->info("Reached end of playback");
        emit stopping();
    }
}

const Player::Storage* Player::Shared::claim(Reader& reader) {
    // Published, then checked still current: the GUI thread either sees the
    // claim before it frees that storage, or has replaced it already and the
    // check fails.
    const Storage* s = storage.load();
    for (;;) {
        reader.reading.store(s);
        const Storage* now = storage.load();
        if (now == s)
            return s;
        s = now;
    }
}

void Player::Shared::render(Reader& reader, std::int16_t* out, unsigned long frames, std::size_t nch,
                            const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags) {
    reader.calls.fetch_add(1, std::memory_order_relaxed);
    if (!reader.active.load()) {
        std::fill(out, out + frames * nch, std::int16_t{0});
        return;
    }
    if (flags)
        status.fetch_or(flags, std::memory_order_relaxed);
    if (time && time->outputBufferDacTime > time->currentTime && time->currentTime > 0.0)
        lag.store(std::llround((time->outputBufferDacTime - time->currentTime) * SAMPLING_RATE),
                  std::memory_order_relaxed);

    const Storage* s = claim(reader);
    const std::int64_t off = offset.load(std::memory_order_acquire);
    const std::int64_t last = std::min(end.load(std::memory_order_relaxed), off);
    // Never read where the GUI thread may be writing.
    const std::int64_t p =
        std::max(play_offset.load(std::memory_order_relaxed), off - s->capacity + kOverwriteGuard);
    const std::int64_t available = last - p;
    const std::int64_t n = std::clamp<std::int64_t>(available, 0, static_cast<std::int64_t>(frames));

    const std::size_t rch = s->channels;
    // Silence wherever the recording writes nothing: every sample when it
    // has fewer channels than the output (and more than one), else the rest
    // of the block.
    const auto written = static_cast<std::size_t>(rch == 1 || rch >= nch ? n : 0);
    std::fill(out + written * nch, out + frames * nch, std::int16_t{0});
    if (n > 0 && nch > 0) {
        const std::size_t shared = std::min(rch, nch);
        const float* base = s->samples.data();
        std::int64_t slot = p % s->capacity;
        std::int16_t* o = out;
        for (std::int64_t i = 0; i < n; ++i) {
            const float* f = base + static_cast<std::size_t>(slot) * rch;
            if (rch == 1) {
                std::fill_n(o, nch, audio::to_int16(f[0]));
            } else {
                for (std::size_t c = 0; c < shared; ++c)
                    o[c] = audio::to_int16(f[c]);
            }
            o += nch;
            if (++slot == s->capacity)
                slot = 0;
        }
    }
    reader.reading.store(nullptr);
    play_offset.store(p + n, std::memory_order_relaxed);
    if (available < static_cast<std::int64_t>(frames)) {
        int playing = static_cast<int>(PlayState::PLAYING);
        state.compare_exchange_strong(playing, static_cast<int>(PlayState::STOPPING));
        tail.fetch_add(static_cast<std::int64_t>(frames) - n, std::memory_order_relaxed);
    }
}

}  // namespace veltrane::playback
