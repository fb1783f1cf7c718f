#pragma once

#include <memory>

#include <QSettings>
#include <QString>

namespace veltrane {

// The program's settings file: the user's own (organisation and application
// "Veltrane"), or another one given for this run on the command line.
// Thread contract: set the file before any window or view exists; opening
// is safe from any thread after that.
class ProgramSettings {
public:
    // `path` (an INI file) for the rest of the run; empty for the user's own.
    static void use_file(const QString& path);
    // The file given for this run, or empty.
    static QString file_override();
    // The settings, opened afresh: every caller sees what others wrote.
    static std::unique_ptr<QSettings> open();
};

}  // namespace veltrane
