// One log record through the rotating log file, flushed as in production
// (every record reaches the file at once), rollovers included.

#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>

#include "core/log.h"
#include "logging/rotatingfilesink.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("veltrane-log-bench-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void BM_FileSinkRecord(benchmark::State& state) {
    TempDir dir;
    auto sink = std::make_shared<veltrane::logging::RotatingFileSink>(dir.path / "veltrane.log.txt");
    spdlog::logger logger("bench", sink);
    logger.set_level(spdlog::level::trace);
    logger.flush_on(spdlog::level::trace);
    std::int64_t i = 0;
    for (auto _ : state)
        logger.info("Block {} processed in {:f} ms", ++i, 0.125);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileSinkRecord);

// The production path: a component logger, the shared distributing sink,
// then the file.
void BM_ComponentLoggerRecord(benchmark::State& state) {
    TempDir dir;
    auto sink = std::make_shared<veltrane::logging::RotatingFileSink>(dir.path / "veltrane.log.txt");
    veltrane::logging::root_sink()->add_sink(sink);
    auto logger = veltrane::logging::get("bench.component");
    std::int64_t i = 0;
    for (auto _ : state)
        logger->info("Block {} processed in {:f} ms", ++i, 0.125);
    state.SetItemsProcessed(state.iterations());
    veltrane::logging::root_sink()->remove_sink(sink);
}
BENCHMARK(BM_ComponentLoggerRecord);

}  // namespace
