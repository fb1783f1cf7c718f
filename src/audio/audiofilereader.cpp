/*
 * Reads an audio file through libsndfile and, when its rate differs from the output rate, through
 * a soxr resampler, giving interleaved frames of the selected channels only. read_file pulls one
 * chunk of raw file frames into m_raw and picks the chosen channels. read either copies those
 * frames straight out, or feeds them through m_pending into soxr and drains the filter's tail at
 * the end of the file. seek maps an output frame to a file frame and clears the buffered state.
 * select_channels rebuilds the resampler, whose channel count is fixed when it is made, and seeks
 * back to the current position.
 */
#include "audio/audiofilereader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <sndfile.h>
#include <soxr.h>

#include "core/error.h"

namespace veltrane::audio {

namespace {
// File frames read at a time.
constexpr std::size_t kChunkFrames = 4096;

// The text after the last slash, or the whole path when it has none; used only in the truncation
// warning.
std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The container (type mask) and the encoding (sub mask) are looked up separately; an unknown
// container reads "unknown format" and an unknown encoding is left out.
std::string describe_format(int format) {
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO minor{};
    minor.format = format & SF_FORMAT_SUBMASK;
    const bool hasMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0;
    const bool hasMinor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof(minor)) == 0;
    std::string text = hasMajor && major.name ? major.name : "unknown format";
    if (hasMinor && minor.name)
        text += fmt::format(", {}", minor.name);
    return text;
}
}  // namespace

AudioFileReader::AudioFileReader(const std::string& path) : m_path(path) {
    SF_INFO info{};
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    if (!m_file) {
        const std::string why = sf_strerror(nullptr);
        throw Error(fmt::format("Cannot open '{}' as an audio file: {}", path, why));
    }
    m_fileChannels = info.channels;
    m_fileRate = info.samplerate;
    m_fileFrames = info.frames;
    m_formatName = describe_format(info.format);
    // From here on sf_open has succeeded, so each check closes the handle itself before it throws:
    // a constructor that throws never runs the destructor.
    if (m_fileChannels <= 0 || m_fileRate <= 0) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error(fmt::format("'{}' has no usable channels or sample rate", path));
    }
    if (m_fileFrames <= 0) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error(fmt::format("'{}' holds no audio", path));
    }
    // libsndfile reads what there is of a file whose header promises more,
    // and notes it in its log.
    char log[4096] = {};
    // The log is read into a zeroed fixed buffer, so strstr below always finds a terminating NUL.
    sf_command(m_file, SFC_GET_LOG_INFO, log, sizeof(log));
    for (const char* mark : {"truncated", "should be"}) {
        if (std::strstr(log, mark)) {
            m_warning = fmt::format("'{}' is shorter than its header says: only what is there is read",
                                    base_name(path));
            break;
        }
    }
    // Rounded like the resampler's own output length.
    m_frames = m_fileRate == kOutputRate
                   ? m_fileFrames
                   : std::llround(static_cast<double>(m_fileFrames) * kOutputRate / m_fileRate);
    // By default all file channels are read, in file order.
    m_selected.resize(static_cast<std::size_t>(m_fileChannels));
    for (int c = 0; c < m_fileChannels; ++c)
        m_selected[static_cast<std::size_t>(c)] = c;
    // m_raw holds one chunk of every file channel; m_pending, sized in make_resampler, holds only
    // the selected ones.
    m_raw.resize(kChunkFrames * static_cast<std::size_t>(m_fileChannels));
    // The destructor will not run if make_resampler throws, so the file is closed here.
    try {
        make_resampler();
    } catch (...) {
        sf_close(m_file);
        throw;
    }
}

AudioFileReader::~AudioFileReader() {
    if (m_soxr)
        soxr_delete(m_soxr);
    if (m_file)
        sf_close(m_file);
}

// The position is given in output-rate seconds, the same scale as duration().
void AudioFileReader::fail(const std::string& what) const {
    throw Error(fmt::format("Cannot read '{}' at {:.3f} s of {:.3f} s: {}", m_path,
                            static_cast<double>(m_position) / kOutputRate, duration(), what));
}

// Also drops any frames waiting for the old filter and resets both end flags, so a call must be
// followed by reading from the file's start or by a seek. With equal rates m_soxr stays null and
// read copies frames directly.
void AudioFileReader::make_resampler() {
    if (m_soxr) {
        soxr_delete(m_soxr);
        m_soxr = nullptr;
    }
    m_pending.assign(kChunkFrames * m_selected.size(), 0.0f);
    m_pendingFrames = 0;
    m_pendingOffset = 0;
    m_fileDone = false;
    m_flushed = false;
    if (m_fileRate == kOutputRate)
        return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    // Interleaved float in and out, one soxr channel per selected channel.
    m_soxr = soxr_create(m_fileRate, kOutputRate, static_cast<unsigned>(m_selected.size()), &error, &io,
                         &quality, nullptr);
    if (!m_soxr || error)
        throw Error(fmt::format("Cannot resample '{}' from {} Hz: {}", m_path, m_fileRate,
                                error ? error : "the resampler could not be created"));
}

void AudioFileReader::select_channels(const std::vector<int>& channels) {
    if (channels.empty())
        throw Error("At least one channel must be read");
    for (int c : channels)
        if (c < 0 || c >= m_fileChannels)
            throw Error(fmt::format("'{}' has no channel {} (it has {})", m_path, c + 1, m_fileChannels));
    // An unchanged selection keeps the resampler and the frames it buffers.
    if (channels == m_selected)
        return;
    m_selected = channels;
    make_resampler();
    // The new filter has no history, so the file is moved back to match m_position.
    seek(m_position);
}

std::size_t AudioFileReader::read_file(float* out, std::size_t frames) {
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(m_fileFrames - m_filePosition, 0));
    // Never reads past m_fileFrames or more than one chunk; a short read before that limit means
    // the file was damaged or cut short after opening.
    frames = std::min({frames, left, kChunkFrames});
    if (frames == 0)
        return 0;
    const sf_count_t got = sf_readf_float(m_file, m_raw.data(), static_cast<sf_count_t>(frames));
    if (got < static_cast<sf_count_t>(frames)) {
        const int code = sf_error(m_file);
        fail(code != SF_ERR_NO_ERROR ? sf_strerror(m_file)
                                     : "the file ends early (it was cut short or is damaged)");
    }
    m_filePosition += got;
    const std::size_t nch = static_cast<std::size_t>(m_fileChannels);
    const std::size_t sel = m_selected.size();
    // With 4 file channels and selection {2, 0}, frame i gets out[2i] = m_raw[4i + 2] and out[2i +
    // 1] = m_raw[4i].
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < sel; ++c)
            out[i * sel + c] = m_raw[i * nch + static_cast<std::size_t>(m_selected[c])];
    return frames;
}

std::size_t AudioFileReader::read(float* out, std::size_t frames) {
    const std::size_t sel = m_selected.size();
    // The request is capped at what remains of the rounded output length, so position never passes
    // frames().
    frames = std::min<std::size_t>(
        frames, static_cast<std::size_t>(std::max<std::int64_t>(m_frames - m_position, 0)));
    std::size_t done = 0;
    if (!m_soxr) {
        // read_file returns at most one chunk per call, hence the loop.
        while (done < frames) {
            const std::size_t got = read_file(out + done * sel, frames - done);
            if (got == 0)
                break;
            done += got;
        }
    } else {
        while (done < frames) {
            // A new chunk is read only once the last one is used up; a read of zero frames marks
            // the end of the file.
            if (m_pendingOffset == m_pendingFrames && !m_fileDone) {
                m_pendingFrames = read_file(m_pending.data(), kChunkFrames);
                m_pendingOffset = 0;
                m_fileDone = m_pendingFrames == 0;
            }
            std::size_t used = 0;
            std::size_t made = 0;
            soxr_error_t error = nullptr;
            if (!m_fileDone) {
                // soxr may take input without giving output while its filter fills, or the
                // reverse, so the loop runs until the request is met.
                error = soxr_process(m_soxr, m_pending.data() + m_pendingOffset * sel,
                                     m_pendingFrames - m_pendingOffset, &used, out + done * sel,
                                     frames - done, &made);
                m_pendingOffset += used;
            } else if (!m_flushed) {
                // End of input: what the filter still holds.
                error = soxr_process(m_soxr, nullptr, 0, nullptr, out + done * sel, frames - done, &made);
                // The tail is drained with repeated empty-input calls until one produces nothing.
                m_flushed = made == 0;
            } else {
                break;
            }
            if (error)
                fail(error);
            done += made;
            m_position += static_cast<std::int64_t>(made);
        }
        // The filter's tail may come up a frame short of the rounded length.
        if (m_flushed && done < frames) {
            // If 10 frames are still asked for but the tail gave 9, one silent frame is added and
            // position still reaches frames().
            std::fill(out + done * sel, out + frames * sel, 0.0f);
            m_position += static_cast<std::int64_t>(frames - done);
            done = frames;
        }
        return done;
    }
    // Only the direct copy reaches here; the resampled path counts position per pass and returns
    // above.
    m_position += static_cast<std::int64_t>(done);
    return done;
}

void AudioFileReader::seek(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, m_frames);
    // If the file rate is half the output rate, output frame 1000 maps to file frame 500, rounded
    // and held to the file's length.
    const std::int64_t fileFrame =
        m_fileRate == kOutputRate
            ? frame
            : std::min<std::int64_t>(m_fileFrames, std::llround(static_cast<double>(frame) * m_fileRate /
                                                                static_cast<double>(kOutputRate)));
    if (sf_seek(m_file, fileFrame, SEEK_SET) < 0)
        fail(fmt::format("cannot move to {:.3f} s: {}", static_cast<double>(frame) / kOutputRate,
                         sf_strerror(m_file)));
    m_filePosition = fileFrame;
    m_position = frame;
    m_pendingFrames = 0;
    m_pendingOffset = 0;
    m_fileDone = false;
    m_flushed = false;
    // The old filter history belongs to the previous place in the file; clearing it makes output
    // after a seek start from the new file frame.
    if (m_soxr)
        soxr_clear(m_soxr);
}

}  // namespace veltrane::audio
