/*
 * Keeps a scale division and a coordinate transform on the same range and scale, and formats the
 * pointer read-out.
 */
#include "plotting/axis.h"

#include <charconv>

#include "core/property.h"

namespace veltrane::plotting {

// Both helpers start on the range -1 to 1.
Axis::Axis(QObject* parent)
    : QObject(parent),
      m_scale_division(-1.0, 1.0, this),
      m_coordinate_transform(-1.0, 1.0, 1.0, 0.0, 0.0, this) {}

void Axis::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

void Axis::setRange(double min, double max) {
    m_scale_division.setRange(min, max);
    m_coordinate_transform.setRange(min, max);
}

void Axis::setScale(const scales::FrequencyScale& scale) {
    m_scale_division.setScale(scale);
    m_coordinate_transform.setScale(scale);
}

void Axis::setTrackerFormatter(Formatter formatter) {
    m_formatter = std::move(formatter);
}

void Axis::setLabelOffset(double offset) {
    // Only the scale division stores the offset; formatTracker reads it back from there through
    // label_offset.
    m_scale_division.setLabelOffset(offset);
}

QString Axis::shortestText(double value) {
    char buf[64];
    // Without a precision argument, to_chars writes the shortest text that round-trips, for
    // example 0.1 as "0.1".
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

QString Axis::formatTracker(double value) const {
    const double shown = value + label_offset();
    // With offset 100, a value of 3 is shown as "103" when no formatter is set.
    return m_formatter ? m_formatter(shown) : shortestText(shown);
}

}  // namespace veltrane::plotting
