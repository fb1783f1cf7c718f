/*
 * Keeps an optional settings file path for the run in a function-local static. open builds a new
 * QSettings on every call: the INI file when a path is set, otherwise the user's native store.
 */
#include "core/programsettings.h"

namespace veltrane {

namespace {
QString& override_path() {
    static QString path;
    return path;
}
}  // namespace

void ProgramSettings::use_file(const QString& path) {
    override_path() = path;
}

QString ProgramSettings::file_override() {
    return override_path();
}

std::unique_ptr<QSettings> ProgramSettings::open() {
    if (override_path().isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Veltrane"), QStringLiteral("Veltrane"));
    return std::make_unique<QSettings>(override_path(), QSettings::IniFormat);
}

}  // namespace veltrane
