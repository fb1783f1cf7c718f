#pragma once

#include <QObject>
#include <QString>
#include <span>
#include <vector>

namespace veltrane::plotting {

class CoordinateTransform;
class Curve;
class Scope_Data;

// A held copy of a bar plot's levels, for comparing the live bars against an
// earlier moment: a thin line along the tops the bars had, listed just
// beneath the live bars (so they cover it where they reach higher) and named
// "Reference" in the legend, which shows only while a reference is held.
// The line is static: its geometry is built when a reference is held or an
// axis changes (rebuild), never per frame.
// GUI thread only.
class ReferenceLine {
public:
    // `horizontal` and `vertical` map Hz and dB to fractions of the plot and
    // must outlive this line; `beneath` is the plot item the line is listed
    // under while held.
    ReferenceLine(Scope_Data* model, const CoordinateTransform& horizontal,
                  const CoordinateTransform& vertical, QObject* beneath);

    // Bars from left_hz[i] to right_hz[i] at levels[i] dB (kept to 0.01 dB). Mismatched sizes or no bars hold
    // nothing.
    void hold(std::span<const double> left_hz, std::span<const double> right_hz,
              std::span<const double> levels);
    void clear();
    bool held() const { return !m_levels.empty(); }
    const std::vector<double>& levels() const { return m_levels; }

    // After either transform changed.
    void rebuild();

    Curve* curve() const { return m_curve; }

    // Levels as stored in the settings: to 0.01 dB,
    // separated by spaces. The parse gives nothing for text that is not such
    // a list of finite numbers.
    static QString to_text(std::span<const double> levels);
    static std::vector<double> from_text(const QString& text);

private:
    Scope_Data* m_model;
    const CoordinateTransform& m_horizontal;
    const CoordinateTransform& m_vertical;
    QObject* m_beneath;
    Curve* m_curve;  // the model's child
    std::vector<double> m_left_hz, m_right_hz, m_levels;
    // Geometry scratch, kept between rebuilds.
    std::vector<double> m_x, m_y, m_fractions;
};

}  // namespace veltrane::plotting
