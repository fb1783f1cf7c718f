#include "views/common/intervallog.h"

// Placeholder until the writer lands: the log never starts.
namespace veltrane::views {

struct IntervalLog::File {};

IntervalLog::IntervalLog(Options options) : m_options(std::move(options)) {}

IntervalLog::~IntervalLog() {
    stop();
}

bool IntervalLog::start(const QDateTime&) {
    m_error = QStringLiteral("not available");
    return false;
}

bool IntervalLog::write(const QDateTime&, double, const std::vector<double>&) {
    return false;
}

void IntervalLog::stop() {}

bool IntervalLog::active() const {
    return m_file != nullptr;
}

QString IntervalLog::error() const {
    return m_error;
}

QString IntervalLog::file_path() const {
    return m_path;
}

}  // namespace veltrane::views
