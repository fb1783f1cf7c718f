/*
 * Builds, exports and persists StoredTrace values. make checks that the three spans agree and
 * rounds each level to hundredths, so a held trace equals what a restart reads back. save writes
 * the levels as space-separated text next to the layout, and stored_levels hands them back only
 * when both the layout and the length match. to_text and from_text are the two halves of that text
 * format, and write_level puts one row of a CSV export.
 */
#include "plotting/storedtrace.h"

#include <QStringList>
#include <cmath>

#include "core/csvwriter.h"

namespace veltrane::plotting {

StoredTrace StoredTrace::make(QString name, std::span<const double> left_hz, std::span<const double> right_hz,
                              std::span<const double> levels, int layout, int weighting) {
    StoredTrace trace;
    // Mismatched or empty spans return a default trace, whose empty levels make empty() true.
    if (levels.empty() || left_hz.size() != levels.size() || right_hz.size() != levels.size())
        return trace;
    trace.name = std::move(name);
    trace.left_hz.assign(left_hz.begin(), left_hz.end());
    trace.right_hz.assign(right_hz.begin(), right_hz.end());
    trace.levels.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        trace.levels[i] = std::round(levels[i] * 100.0) / 100.0;
    trace.layout = layout;
    trace.weighting = weighting;
    return trace;
}

void StoredTrace::write_level(CsvWriter& csv, std::size_t row, double floor_db, double offset_db) const {
    if (row < levels.size())
        csv << unfloored_level(levels[row], floor_db) + offset_db;
    else
        csv.empty();
}

void StoredTrace::save(SettingsStore& settings, const QString& layout_key) const {
    settings.setValue(QString::fromLatin1(kLevelsKey), to_text(levels));
    // An empty trace stores layout 0, so stored_levels then rejects the levels for any nonzero
    // layout.
    settings.setValue(layout_key, empty() ? 0 : layout);
}

std::vector<double> StoredTrace::stored_levels(const SettingsStore& settings, const QString& layout_key,
                                               int layout, std::size_t count) {
    // A missing key reads as 0, the same value save writes for an empty trace.
    if (settings.value<int>(layout_key, 0) != layout)
        return {};
    std::vector<double> levels = from_text(settings.value<QString>(QString::fromLatin1(kLevelsKey), {}));
    if (levels.size() != count)
        return {};
    return levels;
}

QString StoredTrace::to_text(std::span<const double> levels) {
    QStringList parts;
    parts.reserve(static_cast<int>(levels.size()));
    for (double v : levels)
        parts << QString::number(v, 'f', 2);
    return parts.join(' ');
}

std::vector<double> StoredTrace::from_text(const QString& text) {
    std::vector<double> levels;
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    levels.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        // One bad token discards the whole list rather than returning a partial one.
        if (!ok || !std::isfinite(v))
            return {};
        levels.push_back(v);
    }
    return levels;
}

}  // namespace veltrane::plotting
