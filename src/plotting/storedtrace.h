#pragma once

#include <QString>
#include <cstddef>
#include <span>
#include <vector>

#include "core/settingsstore.h"

namespace veltrane {
class CsvWriter;
}

namespace veltrane::plotting {

// A trace held from a spectrum-like plot, to compare the live one against:
// the levels as they were drawn, the bars they were drawn across, and what
// they were measured with. Any plot of levels over frequency bars draws it
// (StoredTraceLine), keeps it in its view's settings and exports it as a
// column. A plain value: a plot may keep several.
struct StoredTrace {
    // The legend's name of the held reference.
    static constexpr const char* kReferenceName = "Reference";
    // Where the levels are stored, as text (see to_text).
    static constexpr const char* kLevelsKey = "referenceLevels";

    QString name;
    // Index into the plot's colours for stored traces (the first for the
    // reference).
    int colour = 0;
    // dB per bar, kept to 0.01 dB: what a restart reads back.
    std::vector<double> levels;
    // Each level spans left_hz[i] ... right_hz[i] (an FFT bin between the
    // midpoints to its neighbours, or a band between its edges).
    std::vector<double> left_hz;
    std::vector<double> right_hz;
    // The layout the levels belong to (an FFT size, a band count per
    // octave) and the weighting they include (0 none, 1 A, 2 B, 3 C).
    int layout = 0;
    int weighting = 0;

    // A trace of `levels` over the bars, rounded as stored; an empty one when
    // there are no levels or the edges do not match them.
    static StoredTrace make(QString name, std::span<const double> left_hz, std::span<const double> right_hz,
                            std::span<const double> levels, int layout, int weighting);

    bool empty() const { return levels.empty(); }
    std::size_t size() const { return levels.size(); }

    // Its level at `row` into the export (at `floor_db`, the level of no
    // power, it reads -inf), or an empty field past its end.
    void write_level(CsvWriter& csv, std::size_t row, double floor_db, double offset_db = 0.0) const;

    // The levels under kLevelsKey and the layout under `layout_key` (0 while
    // nothing is held).
    void save(SettingsStore& settings, const QString& layout_key) const;
    // The stored levels when they belong to `layout` and number `count`;
    // empty for none, another layout, another length or malformed text.
    static std::vector<double> stored_levels(const SettingsStore& settings, const QString& layout_key,
                                             int layout, std::size_t count);

    // Levels as stored: to 0.01 dB, separated by spaces. The parse gives
    // nothing for text that is not such a list of finite numbers.
    static QString to_text(std::span<const double> levels);
    static std::vector<double> from_text(const QString& text);
};

}  // namespace veltrane::plotting
