#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/constants.h"

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

namespace veltrane::audio {

// Reads an audio file of any format libsndfile knows as 32-bit float frames
// at the analysis rate, resampled at very high quality when the file has
// another rate. The frames come out interleaved, with only the chosen
// channels of the file, in the chosen order.
//
// Every failure is an Error whose text names the file and says what is wrong
// with it; the file is opened for reading only.
//
// Thread contract: one thread at a time; no Qt.
class AudioFileReader {
public:
    static constexpr int kOutputRate = SAMPLING_RATE;

    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const std::string& path() const { return m_path; }
    int file_channels() const { return m_fileChannels; }
    int file_rate() const { return m_fileRate; }
    std::int64_t file_frames() const { return m_fileFrames; }
    // "WAV, 24-bit PCM" and the like.
    const std::string& format_name() const { return m_formatName; }
    // What libsndfile noticed but read past (a data length longer than the
    // file, say); empty when nothing.
    const std::string& warning() const { return m_warning; }

    // Length and position at the output rate.
    std::int64_t frames() const { return m_frames; }
    double duration() const { return static_cast<double>(m_frames) / kOutputRate; }
    std::int64_t position() const { return m_position; }

    // The file's channels to read, in order (each in 0 .. file_channels()-1);
    // by default all of them. Keeps the position.
    void select_channels(const std::vector<int>& channels);
    const std::vector<int>& selected_channels() const { return m_selected; }
    int channels() const { return static_cast<int>(m_selected.size()); }

    // Reads up to `frames` frames into `out` (frames x channels() floats);
    // returns how many, fewer only at the end. Throws when the file cannot
    // be read on (damaged, or cut short since it was opened).
    std::size_t read(float* out, std::size_t frames);
    // Moves to `frame` (output rate), held within 0 .. frames().
    void seek(std::int64_t frame);

private:
    // Reads up to `frames` frames of the file at its own rate, picking the
    // chosen channels into `out`; throws on a short read before the end.
    std::size_t read_file(float* out, std::size_t frames);
    void make_resampler();
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_path;
    SNDFILE* m_file = nullptr;
    soxr_t m_soxr = nullptr;
    int m_fileChannels = 0;
    int m_fileRate = 0;
    std::int64_t m_fileFrames = 0;
    std::int64_t m_filePosition = 0;
    std::int64_t m_frames = 0;
    std::int64_t m_position = 0;
    std::string m_formatName;
    std::string m_warning;
    std::vector<int> m_selected;
    // Whole file frames as read, and the chosen channels waiting for the
    // resampler.
    std::vector<float> m_raw;
    std::vector<float> m_pending;
    std::size_t m_pendingFrames = 0;
    std::size_t m_pendingOffset = 0;
    bool m_fileDone = false;
    bool m_flushed = false;
};

}  // namespace veltrane::audio
