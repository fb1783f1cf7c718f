/*
 * Chooses an axis's major and minor tick positions with a frequency scale over a range and maps
 * them to screen fractions through its own CoordinateTransform. It exposes them to QML as
 * read-only lists of Tick objects. Each setter stores its input and then calls recompute, which
 * rebuilds both lists in full. The labels' decimals follow the spacing of the first two major
 * ticks.
 */
#include "plotting/scaledivision.h"

#include <algorithm>
#include <charconv>

#include "plotting/readonlylist.h"
#include "scales/ticks.h"

namespace veltrane::plotting {

namespace {

// Ticks live in one holder object per list, so releasing a whole list is one
// deferred deletion rather than one per tick.
void releaseLater(QObject*& holder) {
    if (holder)
        holder->deleteLater();
    holder = nullptr;
}

}  // namespace

ScaleDivision::ScaleDivision(QObject* parent) : ScaleDivision(-1.0, 1.0, parent) {}

ScaleDivision::ScaleDivision(double scale_min, double scale_max, QObject* parent)
    : QObject(parent),
      m_scale_min(scale_min),
      m_scale_max(scale_max),
      m_transform(scale_min, scale_max, 1.0, 0.0, 0.0, this) {
    recompute();
}

void ScaleDivision::setRange(double min, double max) {
    m_scale_min = min;
    m_scale_max = max;
    m_transform.setRange(min, max);
    recompute();
}

void ScaleDivision::setScale(const scales::FrequencyScale& scale) {
    m_scale = &scale;
    m_transform.setScale(scale);
    recompute();
}

QString ScaleDivision::formatFixed(double value, int digits) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    if (res.ec != std::errc())
        return QString::number(value, 'g', 17);
    const char* begin = buf;
    // Example: -0.004 with 2 digits gives "-0.00". Everything after the minus is '0' or '.', so
    // the sign is skipped and the result is "0.00".
    if (buf[0] == '-' && std::all_of(buf + 1, res.ptr, [](char c) { return c == '0' || c == '.'; }))
        ++begin;
    return QString::fromLatin1(begin, static_cast<int>(res.ptr - begin));
}

void ScaleDivision::setLabelOffset(double offset) {
    if (offset == m_label_offset)
        return;
    m_label_offset = offset;
    recompute();
}

void ScaleDivision::recompute() {
    const double off = m_label_offset;
    // Ticks are chosen over the offset range so that labels land on round values, then shifted
    // back into the data's unit; `labels` keeps the unshifted values. Example: a range of -90..0
    // with offset 94 asks for ticks over 4..94.
    auto [majors, minors] = m_scale->ticks(m_scale_min + off, m_scale_max + off);
    std::vector<double> labels = majors;
    for (double& t : majors)
        t -= off;
    for (double& t : minors)
        t -= off;
    m_major_ticks = std::move(majors);
    m_minor_ticks = std::move(minors);

    const double interval = m_major_ticks.size() >= 2 ? m_major_ticks[1] - m_major_ticks[0] : 0.0;
    // With fewer than two majors the interval is 0. A non-negative precision gives labels with no
    // decimals.
    const int digits = std::max(0, -scales::numberPrecision(interval));

    // The new holder exists before the old one is released, and the old one is only scheduled for
    // deletion after the signal. Views reading during the change can therefore still reach the old
    // Ticks until the event loop deletes them.
    QObject* oldMajor = std::exchange(m_major_holder, new QObject(this));
    m_logical_major.clear();
    m_logical_major.reserve(static_cast<int>(m_major_ticks.size()));
    for (std::size_t i = 0; i < m_major_ticks.size(); ++i)
        m_logical_major.append(
            new Tick(formatFixed(labels[i], digits), m_transform.toScreen(m_major_ticks[i]), m_major_holder));
    emit logical_major_ticks_changed();
    releaseLater(oldMajor);

    // Views use only the position of minor ticks.
    QObject* oldMinor = std::exchange(m_minor_holder, new QObject(this));
    m_logical_minor.clear();
    m_logical_minor.reserve(static_cast<int>(m_minor_ticks.size()));
    for (double t : m_minor_ticks)
        m_logical_minor.append(new Tick(QString(), m_transform.toScreen(t), m_minor_holder));
    emit logical_minor_ticks_changed();
    releaseLater(oldMinor);
}

QQmlListProperty<Tick> ScaleDivision::logicalMajorTicks() {
    return read_only_list(this, &m_logical_major);
}

QQmlListProperty<Tick> ScaleDivision::logicalMinorTicks() {
    return read_only_list(this, &m_logical_minor);
}

}  // namespace veltrane::plotting
