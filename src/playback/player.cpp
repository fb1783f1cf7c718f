#include "playback/player.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/audiobackend.h"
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

namespace {
// Limited to full scale, scaled by 32767 and truncated toward zero. The
// product of a float and 32767 is exact in double.
inline std::int16_t to_int16(float v) {
    if (v >= 1.0f)
        return 32767;
    if (v <= -1.0f)
        return -32767;
    if (v != v)
        return 0;
    return static_cast<std::int16_t>(static_cast<double>(v) * 32767.0);
}
}  // namespace

Player::Player(QObject* parent) : Player(audio::AudioBackend::instance(), parent) {}

Player::Player(audio::AudioBackend& backend, QObject* parent, StreamOpener opener)
    : QObject(parent),
      m_logger(logging::get("player")),
      m_backend(backend),
      m_opener(std::move(opener)),
      m_control(audio::AudioBackend::kStreamControlDeadline) {
    if (!m_opener)
        m_opener = [&backend](const audio::DeviceRecord& d, audio::OutputCallback cb) {
            return backend.open_output_stream(d, std::move(cb));
        };
    m_owned = std::make_unique<Storage>(1, history_samples());
    m_storage.store(m_owned.get());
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

std::int64_t Player::history_samples() const {
    return static_cast<std::int64_t>(m_history_sec) * SAMPLING_RATE;
}

void Player::replace_storage(std::unique_ptr<Storage> next) {
    m_storage.store(next.get());
    std::unique_ptr<Storage> previous = std::move(m_owned);
    m_owned = std::move(next);
    // A callback that entered before the swap may still read the previous
    // storage; one that enters now sees the new one. Callbacks are short and
    // never block, so waiting for the running one is brief.
    const std::uint64_t count = m_callbacks.load();
    if (count & 1U) {
        while (m_callbacks.load() == count)
            std::this_thread::yield();
    }
}

void Player::handle_new_data(const veltrane::Array2D& data) {
    const std::size_t rows = data.rows();
    const auto cols = static_cast<std::int64_t>(data.cols());
    if (rows == 0 || cols == 0)
        return;
    // Another channel count starts the history again from silence.
    if (rows != m_owned->channels)
        replace_storage(std::make_unique<Storage>(rows, history_samples()));

    Storage& s = *m_owned;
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
    m_offset.store(off + cols, std::memory_order_release);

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

    if (samples != m_owned->history) {
        auto next = std::make_unique<Storage>(m_owned->channels, samples);
        const std::int64_t off = offset();
        const std::int64_t kept = std::min({off, m_owned->capacity, next->capacity});
        for (std::int64_t n = off - kept; n < off; ++n)
            std::copy_n(m_owned->frame(n), next->channels, next->frame(n));
        replace_storage(std::move(next));
    }

    if (state() == PlayState::PLAYING) {
        const std::int64_t oldest = offset() - samples;
        std::int64_t p = m_play_offset.load();
        bool moved = false;
        while (p < oldest && !(moved = m_play_offset.compare_exchange_weak(p, oldest))) {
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
    const std::int64_t end = m_end.load(std::memory_order_relaxed);
    return static_cast<double>(std::min(frame, end) - end) / SAMPLING_RATE;
}

void Player::play() {
    if (!is_stopped()) {
        m_logger->info("Already playing!");
        return;
    }
    m_state.store(static_cast<int>(PlayState::PLAYING));
    m_logger->info("Playing back {} samples", m_recorded_len);

    // The end is fixed now: with the capture running, playback still ends.
    const std::int64_t off = offset();
    const double start = std::isfinite(play_start_time) ? std::min(play_start_time, 0.0) : 0.0;
    std::int64_t first = off - m_recorded_len;
    if (start != 0.0)
        first = off + std::max(-m_recorded_len, static_cast<std::int64_t>(start * SAMPLING_RATE));
    m_end.store(off);
    m_play_offset.store(first);
    m_start = first;
    m_status.store(0);
    m_lag.store(0);
    m_tail.store(0);
    m_reported_position = 1.0;

    if (!m_stream && !open_stream()) {
        m_logger->error("No output device could be opened, playback stopped");
        m_state.store(static_cast<int>(PlayState::STOPPED));
        emit stopped();
        return;
    }
    m_seen_callbacks = m_callbacks.load();
    m_since_callback.start();
    m_tick.start();
}

bool Player::open_stream() {
    for (const audio::DeviceRecord& d : m_backend.output_devices) {
        m_logger->info("Opening stream for {}", d.name.toStdString());
        std::unique_ptr<audio::OutputStream> s;
        try {
            const int channels = d.max_output_channels;
            s = m_opener(
                d, [this, channels](std::int16_t* out, unsigned long frames,
                                    const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status) {
                    output_callback(out, frames, channels, time, status);
                });
            audio::OutputStream* raw = s.get();
            if (!m_control.run([raw] { raw->start(); })) {
                s.release();
                throw Error("Starting the output stream did not return in time");
            }
            m_stream = std::move(s);
            m_device = d;
            return true;
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to open stream", e);
            if (s && !m_control.run([raw = s.release()] { delete raw; }))
                m_logger->error("Closing the output stream did not return in time");
        }
    }
    return false;
}

void Player::drop_stream() {
    if (!m_stream)
        return;
    // Closing discards what the device still holds: at the end it has all
    // been heard, and a stop asked for is meant to be heard at once.
    if (!m_control.run([raw = m_stream.release()] { delete raw; }))
        m_logger->error("Stopping the output stream did not return within {} s",
                        m_control.deadline().count() / 1000.0);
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
    m_state.store(static_cast<int>(PlayState::STOPPED));
    report_status_flags();
    report_position(heard);
    emit stopped();
}

double Player::audible_position() const {
    const std::int64_t lag = m_lag.load(std::memory_order_relaxed);
    if (state() == PlayState::STOPPING)
        return std::min<double>(0.0, static_cast<double>(m_tail.load() - lag) / SAMPLING_RATE);
    return position_of(std::max(m_play_offset.load() - lag, std::min(m_start, m_play_offset.load())));
}

void Player::report_position(double position) {
    if (position == m_reported_position)
        return;
    m_reported_position = position;
    emit playback_time_changed(position);
}

void Player::report_status_flags() {
    const unsigned long flags = m_status.exchange(0);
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
    report_status_flags();
    const std::uint64_t calls = m_callbacks.load();
    if (calls != m_seen_callbacks) {
        m_seen_callbacks = calls;
        m_since_callback.start();
    } else if (m_stream && m_since_callback.elapsed() > kOutputLostMs) {
        m_logger->error("Playback stopped: the output device stopped calling back");
        on_stopping();
        return;
    }
    report_position(audible_position());
    if (state() == PlayState::STOPPING && m_tail.load() >= m_lag.load(std::memory_order_relaxed)) {
        m_logger->info("Reached end of playback");
        emit stopping();
    }
}

void Player::output_callback(std::int16_t* out, unsigned long frames, int channels,
                             const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status) {
    m_callbacks.fetch_add(1);
    if (status)
        m_status.fetch_or(status, std::memory_order_relaxed);
    if (time && time->outputBufferDacTime > time->currentTime && time->currentTime > 0.0)
        m_lag.store(std::llround((time->outputBufferDacTime - time->currentTime) * SAMPLING_RATE),
                    std::memory_order_relaxed);
    const auto nch = static_cast<std::size_t>(std::max(channels, 0));

    const Storage* s = m_storage.load();
    const std::int64_t off = m_offset.load(std::memory_order_acquire);
    const std::int64_t end = std::min(m_end.load(std::memory_order_relaxed), off);
    // Never read where the GUI thread may be writing.
    const std::int64_t p =
        std::max(m_play_offset.load(std::memory_order_relaxed), off - s->capacity + kOverwriteGuard);
    const std::int64_t available = end - p;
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
                std::fill_n(o, nch, to_int16(f[0]));
            } else {
                for (std::size_t c = 0; c < shared; ++c)
                    o[c] = to_int16(f[c]);
            }
            o += nch;
            if (++slot == s->capacity)
                slot = 0;
        }
    }
    m_play_offset.store(p + n, std::memory_order_relaxed);
    if (available < static_cast<std::int64_t>(frames)) {
        int playing = static_cast<int>(PlayState::PLAYING);
        m_state.compare_exchange_strong(playing, static_cast<int>(PlayState::STOPPING));
        m_tail.fetch_add(static_cast<std::int64_t>(frames) - n, std::memory_order_relaxed);
    }
    m_callbacks.fetch_add(1);
}

}  // namespace veltrane::playback
