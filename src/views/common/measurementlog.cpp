/*
 * Runs an IntervalLog for a measuring view: it keeps the log folder, owns the toggle and folder
 * actions, and paces rows by counted audio frames rather than by wall time. The view calls
 * advance() with each block of frames and, when that returns true, write() with the row's values.
 * start() and stop() come from the view, usually in answer to toggle_requested. Every outcome
 * reaches the view through state_changed, and the toggle's check mark is set to match.
 */
#include "views/common/measurementlog.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "views/common/intervallog.h"

namespace veltrane::views {

namespace {
const QString kFolderKey = QStringLiteral("logFolder");
}  // namespace

MeasurementLog::MeasurementLog(QString prefix, QWidget* window, QObject* parent)
    : QObject(parent),
      m_prefix(std::move(prefix)),
      m_window(window),
      m_toggle(new QAction(QStringLiteral("Log to file"), this)),
      m_choose(new QAction(QStringLiteral("Log folder..."), this)),
      m_folder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
               QStringLiteral("/Veltrane")) {
    m_toggle->setCheckable(true);
    // The action's own check mark is then corrected by start() or finish(), so a failed start
    // leaves it unchecked.
    connect(m_toggle, &QAction::triggered, this, [this](bool on) { emit toggle_requested(on); });
    connect(m_choose, &QAction::triggered, this, [this] {
        // A cancelled dialog returns an empty string, which set_folder ignores, so the old folder
        // stays.
        set_folder(QFileDialog::getExistingDirectory(m_window, QStringLiteral("Log folder"), m_folder));
    });
}

MeasurementLog::~MeasurementLog() {
    if (m_log)
        m_log->stop();
}

void MeasurementLog::set_folder(const QString& folder) {
    if (!folder.trimmed().isEmpty())
        m_folder = folder;
}

void MeasurementLog::save(SettingsStore& settings) const {
    settings.setValue(kFolderKey, m_folder);
}

void MeasurementLog::restore(const SettingsStore& settings) {
    const QVariant folder = settings.value(kFolderKey);
    // A stored value of any other type is ignored and the current folder stays.
    if (folder.userType() == QMetaType::QString)
        set_folder(folder.toString());
}

void MeasurementLog::set_interval(double seconds) {
    // Rounded to whole frames and at least one: 0.5 s gives 24000 frames, while 0 or a negative
    // interval gives 1.
    m_interval_frames = std::max<std::int64_t>(1, std::llround(seconds * kSampleRate));
}

bool MeasurementLog::start(const QStringList& columns) {
    // Already running: the columns passed now are ignored.
    if (active())
        return true;
    IntervalLog::Options options;
    options.folder = m_folder;
    options.prefix = m_prefix;
    options.columns = columns;
    m_log = std::make_unique<IntervalLog>(options);
    if (!m_log->start(QDateTime::currentDateTime())) {
        // m_log is kept after a failure, so file_path() still names the file that failed.
        finish(QStringLiteral("Log failed: ") + m_log->error(), true);
        return false;
    }
    m_frames = 0;
    // The first row falls due one interval after the start.
    m_next = m_interval_frames;
    m_toggle->setChecked(true);
    emit state_changed(true, QStringLiteral("Logging to ") + m_log->file_path(), false);
    return true;
}

void MeasurementLog::stop() {
    finish(m_log ? QStringLiteral("Log stopped: ") + m_log->file_path() : QString(), false);
}

bool MeasurementLog::active() const {
    return m_log && m_log->active();
}

QString MeasurementLog::file_path() const {
    return m_log ? m_log->file_path() : QString();
}

bool MeasurementLog::advance(std::int64_t frames) {
    if (!active())
        return false;
    m_frames += frames;
    // Stays true until write() moves m_next past m_frames.
    return m_frames >= m_next;
}

void MeasurementLog::write(const std::vector<double>& values) {
    // Skips every interval that passed since the last row, so a large block yields one row, not a
    // backlog: with 48000-frame intervals, m_frames 150000 and m_next 96000, m_next becomes
    // 192000.
    while (m_frames >= m_next)
        m_next += m_interval_frames;
    const double elapsed = static_cast<double>(m_frames) / kSampleRate;
    if (!m_log->write(QDateTime::currentDateTime(), elapsed, values))
        finish(QStringLiteral("Log failed: ") + m_log->error(), true);
}

void MeasurementLog::finish(const QString& message, bool failed) {
    // IntervalLog::stop() does nothing when no file is open, so finish() can follow a failure that
    // already closed it.
    if (m_log)
        m_log->stop();
    m_toggle->setChecked(false);
    emit state_changed(false, message, failed);
}

}  // namespace veltrane::views
