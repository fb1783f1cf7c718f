#pragma once

#include <filesystem>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace veltrane::logging {

// Size-rotated log file: "name", "name.1" (newest backup) ... "name.<backups>".
// A record that would make the file reach or exceed `max_bytes` first rolls
// the files over and then starts a fresh one. A record is never split across
// two files, and an empty file is never rolled over (a single oversized
// record would otherwise push a real backup out for nothing). When the live
// file cannot be renamed, records go on being appended to it: a rollover
// never discards the file it could not back up.
//
// Each record goes to the file with one write() on an append-mode descriptor:
// nothing waits in a user-space buffer, so a crash loses no record, and
// flushing has nothing to do.
//
// Thread contract: any thread may log; base_sink's mutex serialises records,
// so lines never interleave.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::size_t kMaxBytes = 100000;
    static constexpr int kBackupCount = 5;

    explicit RotatingFileSink(std::filesystem::path path, std::size_t max_bytes = kMaxBytes,
                              int backup_count = kBackupCount);
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Bytes in the current file.
    std::size_t size();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open();
    void close();
    void rollover();
    std::filesystem::path backup(int index) const;

    std::filesystem::path m_path;
    std::size_t m_maxBytes;
    // Size that triggers the next rollover: m_maxBytes, or further after a
    // rollover that could not move the live file away.
    std::size_t m_limit;
    int m_backupCount;
    int m_fd = -1;
    std::size_t m_size = 0;
};

}  // namespace veltrane::logging
