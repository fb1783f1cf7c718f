#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace veltrane::audio {

// Writes interleaved float frames into a WAV or FLAC file.
//
// Finished files (Commit::OnFinish) are written under a temporary name in
// the same folder and renamed to the chosen name only once complete and
// flushed to disk: a failure never leaves a partial file under that name,
// and an existing file there is replaced only by a complete one. Growing
// files (Commit::AsWritten: a recording) are written under their own name
// with the header brought up to date after every write, so whatever was
// written stays readable if the process dies.
//
// A failure throws an Error that says which file and why (the system's own
// reason: disk full, no such folder, ...); after it the writer only cleans
// up.
//
// Thread contract: one thread at a time; no Qt.
class AudioFileWriter {
public:
    enum class Format {
        WavFloat,   // 32-bit float WAV
        WavPcm24,   // 24-bit PCM WAV
        Flac,       // 24-bit FLAC
        Rf64Float,  // 32-bit float WAV that turns into RF64 past 4 GiB
    };
    enum class Commit { OnFinish, AsWritten };

    // `temporary` replaces the temporary name (tests: a device that fails).
    AudioFileWriter(const std::string& path, Format format, int channels, int rate,
                    Commit commit = Commit::OnFinish, const std::string& temporary = {});
    // Without finish(): the temporary file is removed, a growing one kept.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends `frames` frames of channels() floats each.
    void write(const float* interleaved, std::size_t frames);
    // Closes the file and, for Commit::OnFinish, renames it to its final name.
    void finish();

    const std::string& path() const { return m_path; }
    // Where the frames are written now.
    const std::string& writing_path() const { return m_writingPath; }
    int channels() const { return m_channels; }
    std::int64_t frames_written() const { return m_frames; }

    // "WAV", "FLAC": for dialogs and messages.
    static const char* format_name(Format format);
    // The usual file name extension, with the dot.
    static const char* extension(Format format);

private:
    [[noreturn]] void fail(const std::string& what);
    // Closes and, for Commit::OnFinish, removes what this writer created.
    void abandon();

    std::string m_path;
    std::string m_writingPath;
    Format m_format;
    Commit m_commit;
    int m_channels;
    int m_fd = -1;
    bool m_created = false;
    bool m_finished = false;
    SNDFILE* m_file = nullptr;
    std::int64_t m_frames = 0;
};

}  // namespace veltrane::audio
