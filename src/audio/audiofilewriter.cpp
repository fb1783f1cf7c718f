/*
 * Writes interleaved float frames through libsndfile to a descriptor the writer opens, in one of
 * four formats. With Commit::OnFinish it writes a hidden temporary beside the target, or one the
 * caller passes in, and finish syncs it and renames it over the target. With Commit::AsWritten it
 * writes the target itself and libsndfile updates the header as it goes. Any failure goes through
 * abandon, which closes everything and deletes only a temporary this writer made, then throws an
 * Error naming the target. Once finished or failed, further write and finish calls throw.
 */
#include "audio/audiofilewriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/error.h"

namespace veltrane::audio {

namespace {
int sndfile_format(AudioFileWriter::Format format) {
    switch (format) {
        case AudioFileWriter::Format::WavFloat:
            return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        case AudioFileWriter::Format::WavPcm24:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        case AudioFileWriter::Format::Flac:
            // FLAC is always stored as 24-bit PCM.
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        case AudioFileWriter::Format::Rf64Float:
            return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    }
    return 0;
}

std::string system_error(int code) {
    return std::strerror(code);
}

// A unique name beside `path`, hidden, that says what it is.
int create_temporary(const std::string& path, std::string& name) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<char> pattern;
    // "/a/take.wav" gives "/a/.take.wav.part-XXXXXX", where mkstemp replaces the X's with a unique
    // suffix; a path without a slash gets its temporary in the current folder.
    const std::string text = folder + "." + base + ".part-XXXXXX";
    // mkstemp rewrites its pattern in place, so it needs a writable NUL-terminated buffer rather
    // than the string's own data.
    pattern.assign(text.begin(), text.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    // The name is kept even on failure, so the caller's error can show it.
    name = pattern.data();
    // The umask can only be read by setting it, so it is set to 0 and restored at once; the file
    // then gets 0666 less the mask.
    if (fd >= 0) {
        // mkstemp makes it private; the finished file gets the usual rights.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
}
}  // namespace

const char* AudioFileWriter::format_name(Format format) {
    switch (format) {
        case Format::WavFloat:
            return "WAV, 32-bit float";
        case Format::WavPcm24:
            return "WAV, 24-bit PCM";
        case Format::Flac:
            return "FLAC, 24-bit";
        case Format::Rf64Float:
            return "WAV/RF64, 32-bit float";
    }
    return "";
}

const char* AudioFileWriter::extension(Format format) {
    // Every format but FLAC, RF64 included, gets ".wav".
    return format == Format::Flac ? ".flac" : ".wav";
}

AudioFileWriter::AudioFileWriter(const std::string& path, Format format, int channels, int rate,
                                 Commit commit, const std::string& temporary)
    : m_path(path), m_format(format), m_commit(commit), m_channels(channels) {
    if (channels <= 0 || rate <= 0)
        throw Error(fmt::format("Cannot write '{}': {} channels at {} Hz", path, channels, rate));
    // The rename would put the file in place of a device or a folder.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw Error(fmt::format("Cannot write '{}': it exists and is not a regular file", path));
    // A temporary passed in is opened without being created or truncated, and m_created stays
    // false: it is never deleted, and finish refuses to rename it. Otherwise OnFinish makes a new
    // temporary and AsWritten creates or truncates the target.
    if (!temporary.empty()) {
        m_writingPath = temporary;
        m_fd = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);
    } else if (commit == Commit::OnFinish) {
        m_fd = create_temporary(path, m_writingPath);
        m_created = m_fd >= 0;
    } else {
        m_writingPath = path;
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (m_fd < 0)
        throw Error(fmt::format("Cannot create '{}': {}", m_writingPath, system_error(errno)));

    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = sndfile_format(format);
    // With SF_FALSE libsndfile leaves the descriptor open; abandon and finish close m_fd
    // themselves.
    m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
    if (!m_file) {
        // Usually the system's reason: a write of the header failed.
        const int code = errno;
        std::string why = sf_strerror(nullptr);
        // libsndfile's generic system-error text is replaced with errno's own message when errno
        // is set.
        if (code != 0 && why.find("System error") != std::string::npos)
            why = system_error(code);
        abandon();
        throw Error(fmt::format("Cannot write '{}': {}", path, why));
    }
    // The integer formats clip floats beyond full scale instead of letting them wrap.
    if (format != Format::WavFloat && format != Format::Rf64Float)
        sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The file stays plain WAV unless it grows too large for a WAV header.
    if (format == Format::Rf64Float)
        sf_command(m_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (commit == Commit::AsWritten)
        sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    // An unfinished writer deletes its own temporary; with OnFinish the target is left untouched.
    if (!m_finished)
        abandon();
}

void AudioFileWriter::abandon() {
    // Set first, so any later write or finish throws instead of touching closed handles.
    m_finished = true;
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Only a file this writer made: never a device or a file given to it.
    if (m_created && m_commit == Commit::OnFinish)
        ::unlink(m_writingPath.c_str());
    m_created = false;
}

void AudioFileWriter::fail(const std::string& what) {
    abandon();
    throw Error(fmt::format("Cannot write '{}': {}", m_path, what));
}

void AudioFileWriter::write(const float* interleaved, std::size_t frames) {
    if (m_finished)
        throw Error(fmt::format("Cannot write '{}': the file is already closed", m_path));
    if (frames == 0)
        return;
    // Cleared first, so a nonzero errno after a short write comes from this call.
    errno = 0;
    const sf_count_t done = sf_writef_float(m_file, interleaved, static_cast<sf_count_t>(frames));
    if (done != static_cast<sf_count_t>(frames)) {
        const int code = errno;
        fail(code != 0 ? system_error(code) : sf_strerror(m_file));
    }
    m_frames += done;
}

void AudioFileWriter::finish() {
    if (m_finished)
        throw Error(fmt::format("Cannot write '{}': the file is already closed", m_path));
    // The header with the final length, then everything on the disk,
    // before the name is given to it.
    errno = 0;
    sf_write_sync(m_file);
    const int closed = sf_close(m_file);
    m_file = nullptr;
    // sf_close's own code is turned into text when errno gives no reason.
    if (closed != 0)
        fail(errno != 0 ? system_error(errno) : sf_error_number(closed));
    // EINVAL and EROFS say the file cannot be synced, not that data was lost, so they are let
    // through.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        fail(system_error(errno));
    if (::close(m_fd) != 0) {
        // Cleared before fail so that abandon does not close the descriptor a second time.
        m_fd = -1;
        fail(system_error(errno));
    }
    m_fd = -1;
    if (m_commit == Commit::OnFinish && m_writingPath != m_path) {
        if (!m_created)
            fail("the temporary file was not made here and is not renamed");
        if (std::rename(m_writingPath.c_str(), m_path.c_str()) != 0)
            fail(system_error(errno));
        // Cleared after the rename so that nothing can delete the committed file.
        m_created = false;
    }
    m_finished = true;
}

}  // namespace veltrane::audio
