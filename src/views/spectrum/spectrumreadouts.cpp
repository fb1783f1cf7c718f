/*
 * Keeps frequency markers, a peak list and a harmonic-distortion summary of the spectrum, and
 * turns them into read-out text and export entries. set_source stores only pointers to the
 * caller's power, level and weighting vectors and the bin width, so those vectors must outlive the
 * calls that read them. update re-reads every marker, finds the peaks again and reruns the
 * harmonic analysis, with peaks and harmonics skipped for a channel difference. Snapped markers
 * follow their peak on each update. marker_lines, peak_lines and harmonic_lines format the last
 * results.
 */
#include "views/spectrum/spectrumreadouts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plotting/frequencyformat.h"

namespace veltrane::views {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString hz_text(double hz) {
    return plotting::format_fixed(hz, 1) + QStringLiteral(" Hz");
}

QString db_text(double db) {
    // A level of -inf (no power) reads "-inf dB", while NaN or +inf reads "-- dB", as does a
    // reading taken without a usable source.
    if (!std::isfinite(db))
        return db < 0 ? QStringLiteral("-inf dB") : QStringLiteral("-- dB");
    return plotting::format_fixed(db, 2) + QStringLiteral(" dB");
}

QString note_text(double hz) {
    const QString note = plotting::format_note_cents(hz);
    // An empty note name yields no suffix at all, so such lines end at the level.
    return note.isEmpty() ? QString() : QStringLiteral(" ") + note + QStringLiteral(" ct");
}

double power_db(double power) {
    // Zero or negative power gives -inf instead of taking a log, and db_text prints that as "-inf
    // dB".
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

}  // namespace

QString SpectrumReadouts::level_text(double db) const {
    // The offset is added before formatting, so a non-finite level stays non-finite, and the unit
    // is appended even to "-- dB".
    return db_text(db + m_level_offset_db) + m_level_unit;
}

void SpectrumReadouts::set_peaks(bool shown, int count, double prominence_db) {
    m_peaks_shown = shown;
    // The count is clamped to 1..kMaxPeaks and the prominence to at least 0 dB, e.g. a count of 0
    // becomes 1.
    m_peak_count = std::clamp(count, 1, kMaxPeaks);
    m_prominence_db = std::max(0.0, prominence_db);
    // Turning peaks off drops the old list at once instead of at the next update.
    if (!shown)
        m_peak_readings.clear();
}

void SpectrumReadouts::set_harmonics(bool shown, Lock lock, double low_hz, double high_hz) {
    m_harmonics_shown = shown;
    m_lock = lock;
    // The band is passed on even while hidden, so it is already in place when harmonics are shown.
    m_harmonic_analysis.set_band(low_hz, high_hz);
    if (!shown)
        m_harmonics = {};
}

bool SpectrumReadouts::add_marker(double hz) {
    // Refuses a marker beyond kMaxMarkers or at a non-finite or non-positive frequency.
    if (static_cast<int>(m_markers.size()) >= kMaxMarkers || !std::isfinite(hz) || hz <= 0.0)
        return false;
    bool snapped = false;
    // Snapping needs a usable source, no difference mode and at least three bins, so that an inner
    // bin has both neighbours.
    if (m_snap && !m_difference && source_usable() && m_power->size() > 2) {
        const std::vector<double>& power = *m_power;
        // The highest local maximum within reach: the peak the click meant.
        const double centre = hz / m_bin_hz;
        const double reach = std::max(kSnapBins, kSnapFraction * centre);
        const double top = double(power.size() - 2);
        const auto lo = static_cast<std::size_t>(std::clamp(std::ceil(centre - reach), 1.0, top));
        const auto hi = static_cast<std::size_t>(std::clamp(std::floor(centre + reach), 1.0, top));
        std::size_t best = 0;
        // A local maximum rises above its left neighbour and does not fall below its right one, so
        // the first bin of a flat top counts. Bin 0 is never searched, so best == 0 means that
        // none was found.
        for (std::size_t k = lo; k <= hi; ++k)
            if (power[k] > power[k - 1] && power[k] >= power[k + 1] && (best == 0 || power[k] > power[best]))
                best = k;
        if (best != 0) {
            // The peak is refined between bins from the power around best, then turned back into
            // Hz.
            hz = signal::interpolate_hann_peak(power, best).position * m_bin_hz;
            snapped = true;
        }
    }
    m_markers.push_back(hz);
    m_snapped.push_back(snapped);
    // The reading is taken at once. nullptr is passed because the frequency was just set and need
    // not be moved.
    m_marker_readings.push_back(read_at(hz, snapped, nullptr));
    return true;
}

bool SpectrumReadouts::remove_marker_near(double hz, double tolerance_hz) {
    // nearest starts at size(), meaning none. Among the markers within tolerance the closest one
    // wins, and on a tie the earlier one.
    std::size_t nearest = m_markers.size();
    for (std::size_t i = 0; i < m_markers.size(); ++i)
        if (std::abs(m_markers[i] - hz) <= tolerance_hz &&
            (nearest == m_markers.size() || std::abs(m_markers[i] - hz) < std::abs(m_markers[nearest] - hz)))
            nearest = i;
    if (nearest == m_markers.size())
        return false;
    const auto at = static_cast<std::ptrdiff_t>(nearest);
    m_markers.erase(m_markers.begin() + at);
    m_snapped.erase(m_snapped.begin() + at);
    if (nearest < m_marker_readings.size())
        m_marker_readings.erase(m_marker_readings.begin() + at);
    return true;
}

void SpectrumReadouts::clear_markers() {
    m_markers.clear();
    m_snapped.clear();
    m_marker_readings.clear();
}

QString SpectrumReadouts::markers_text() const {
    QStringList parts;
    for (std::size_t i = 0; i < m_markers.size(); ++i)
        parts << QString::number(m_markers[i], 'f', 2) + (m_snapped[i] ? QStringLiteral("*") : QString());
    return parts.join(' ');
}

void SpectrumReadouts::set_markers_text(const QString& text) {
    clear_markers();
    // Parsing stops at kMaxMarkers and skips any part that is not a positive finite number.
    // Readings start with a NaN level until the next update.
    for (QString part : text.split(' ', Qt::SkipEmptyParts)) {
        if (static_cast<int>(m_markers.size()) >= kMaxMarkers)
            break;
        const bool snapped = part.endsWith('*');
        if (snapped)
            part.chop(1);
        bool ok = false;
        const double hz = part.toDouble(&ok);
        if (!ok || !std::isfinite(hz) || hz <= 0.0)
            continue;
        m_markers.push_back(hz);
        m_snapped.push_back(snapped);
        m_marker_readings.push_back({hz, kNaN});
    }
}

// Snapped markers outside difference mode follow the nearest peak within kFollowBins. They report
// its power in dB plus the weighting of its bin and return the new frequency through followed.
// Other markers read the level of the nearest bin, clamped to the last one.
SpectrumReadouts::Reading SpectrumReadouts::read_at(double hz, bool snapped, double* followed) const {
    // Without a usable source, the frequency is kept and the level is NaN, which shows as "-- dB".
    if (!source_usable())
        return {hz, kNaN};
    const double centre = hz / m_bin_hz;
    if (snapped && !m_difference) {
        const signal::SpectralPeak peak = signal::peak_near(*m_power, centre, kFollowBins);
        const double f = peak.position * m_bin_hz;
        if (followed)
            *followed = f;
        return {f, power_db(peak.power) + (*m_weighting)[peak.bin]};
    }
    const auto bin =
        static_cast<std::size_t>(std::clamp(std::round(centre), 0.0, double(m_levels->size() - 1)));
    return {hz, (*m_levels)[bin]};
}

bool SpectrumReadouts::source_usable() const {
    // All three vectors must be present and share one non-empty length, with a positive bin width,
    // before any bin index is used.
    return m_power && m_levels && m_weighting && m_bin_hz > 0.0 && !m_power->empty() &&
           m_levels->size() == m_power->size() && m_weighting->size() == m_power->size();
}

void SpectrumReadouts::set_source(const std::vector<double>* power, const std::vector<double>* levels,
                                  const std::vector<double>* weighting, double bin_hz, bool difference) {
    // Only pointers are kept here. Nothing is read until update, add_marker or read_at.
    m_power = power;
    m_levels = levels;
    m_weighting = weighting;
    m_bin_hz = bin_hz;
    m_difference = difference;
}

void SpectrumReadouts::update(std::size_t first_bin, std::size_t last_bin, double pitch) {
    if (!source_usable())
        return;
    const bool difference = m_difference;
    const double bin_hz = m_bin_hz;
    // Readings are resized to the marker count. Each marker then moves to the frequency its
    // reading followed, while unsnapped markers keep their own.
    m_marker_readings.resize(m_markers.size());
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        double followed = m_markers[i];
        m_marker_readings[i] = read_at(m_markers[i], m_snapped[i], &followed);
        m_markers[i] = followed;
    }

    m_peak_readings.clear();
    // The peak list is rebuilt on every update and stays empty in difference mode.
    if (m_peaks_shown && !difference) {
        m_finder.find(*m_power, first_bin, last_bin, static_cast<std::size_t>(m_peak_count), m_prominence_db,
                      m_peaks);
        for (const signal::SpectralPeak& p : m_peaks)
            m_peak_readings.push_back({p.position * bin_hz, power_db(p.power) + (*m_weighting)[p.bin]});
    }

    m_harmonics = {};
    if (m_harmonics_shown && !difference) {
        // With the pitch lock, the fundamental is sought near the given pitch. Otherwise it is
        // sought near marker 1, or at NaN when there is no marker, which harmonic_lines reports as
        // "no marker 1".
        const double near = m_lock == Lock::Pitch ? pitch : (m_markers.empty() ? kNaN : m_markers.front());
        m_harmonics = m_harmonic_analysis.analyse(*m_power, bin_hz, near);
    }
}

QString SpectrumReadouts::marker_lines() const {
    QStringList lines;
    for (std::size_t i = 0; i < m_marker_readings.size(); ++i) {
        const Reading& r = m_marker_readings[i];
        lines << QStringLiteral("M%1 %2 %3%4")
                     .arg(i + 1)
                     .arg(hz_text(r.frequency), 11)
                     .arg(level_text(r.level_db), 10)
                     .arg(note_text(r.frequency));
    }
    // With two or more markers a delta line follows, giving M2 less M1 in frequency and level and
    // the ratio M2/M1, e.g. 1000 and 2000 Hz give a ratio of 2.0000.
    if (m_marker_readings.size() >= 2) {
        const Reading& a = m_marker_readings[0];
        const Reading& b = m_marker_readings[1];
        lines << QStringLiteral("M2-M1 %1 %2 ratio %3")
                     .arg(hz_text(b.frequency - a.frequency))
                     .arg(db_text(b.level_db - a.level_db))
                     .arg(plotting::format_fixed(b.frequency / a.frequency, 4));
    }
    return lines.join('\n');
}

QString SpectrumReadouts::peak_lines() const {
    QStringList lines;
    for (std::size_t i = 0; i < m_peak_readings.size(); ++i) {
        const Reading& r = m_peak_readings[i];
        lines << QStringLiteral("P%1 %2 %3%4")
                     .arg(i + 1, -2)
                     .arg(hz_text(r.frequency), 11)
                     .arg(level_text(r.level_db), 10)
                     .arg(note_text(r.frequency));
    }
    return lines.join('\n');
}

QString SpectrumReadouts::harmonic_lines() const {
    if (!m_harmonics_shown)
        return {};
    if (!m_harmonics.valid)
        return m_lock == Lock::Pitch ? QStringLiteral("THD: no pitch") : QStringLiteral("THD: no marker 1");
    QStringList lines;
    lines << QStringLiteral("F  %1  THD %2 %  THD+N %3 %")
                 .arg(hz_text(m_harmonics.fundamental), 11)
                 .arg(plotting::format_fixed(m_harmonics.thd_percent, 4))
                 .arg(plotting::format_fixed(m_harmonics.thd_n_percent, 4));
    lines << QStringLiteral("   band %1 - %2")
                 .arg(hz_text(m_harmonic_analysis.low_hz()))
                 .arg(hz_text(m_harmonic_analysis.high_hz()));
    // Harmonic n is stored at index n-1, so the loop starts at the second one and leaves out any
    // that are not present.
    for (int n = 2; n <= signal::HarmonicAnalysis::kHarmonics; ++n) {
        const auto& h = m_harmonics.harmonics[std::size_t(n - 1)];
        if (!h.present)
            continue;
        lines << QStringLiteral("H%1 %2 %3 %4 Hz")
                     .arg(n, -2)
                     .arg(hz_text(h.frequency), 11)
                     .arg(db_text(h.level_db), 10)
                     .arg(!h.peaked ? QStringLiteral("--")
                                    : (h.error_hz >= 0 ? QStringLiteral("+") : QString()) +
                                          plotting::format_fixed(h.error_hz, 2),
                          7);
    }
    return lines.join('\n');
}

void SpectrumReadouts::append_export_info(docks::ExportInfo& info) const {
    for (std::size_t i = 0; i < m_marker_readings.size(); ++i) {
        const Reading& r = m_marker_readings[i];
        info.emplace_back(QStringLiteral("marker_%1").arg(i + 1),
                          hz_text(r.frequency) + QStringLiteral(", ") + level_text(r.level_db) +
                              (m_snapped[i] ? QStringLiteral(", on a peak") : QString()));
    }
    for (std::size_t i = 0; i < m_peak_readings.size(); ++i)
        info.emplace_back(QStringLiteral("peak_%1").arg(i + 1), hz_text(m_peak_readings[i].frequency) +
                                                                    QStringLiteral(", ") +
                                                                    level_text(m_peak_readings[i].level_db));
    // Marker and peak entries are written in every case. Harmonic entries follow only while
    // harmonics are shown and the analysis is valid.
    if (!m_harmonics_shown || !m_harmonics.valid)
        return;
    info.emplace_back(QStringLiteral("fundamental_hz"), m_harmonics.fundamental);
    info.emplace_back(QStringLiteral("thd_percent"), m_harmonics.thd_percent);
    info.emplace_back(QStringLiteral("thd_n_percent"), m_harmonics.thd_n_percent);
    info.emplace_back(
        QStringLiteral("thd_band_hz"),
        QStringLiteral("%1 - %2").arg(m_harmonic_analysis.low_hz()).arg(m_harmonic_analysis.high_hz()));
    info.emplace_back(
        QStringLiteral("thd_method"),
        QStringLiteral("Hann window; each component the sum of the bins within 3 of its peak; "
                       "THD+N the band less a notch around the fundamental, relative to the band"));
    for (int n = 2; n <= signal::HarmonicAnalysis::kHarmonics; ++n) {
        const auto& h = m_harmonics.harmonics[std::size_t(n - 1)];
        if (h.present)
            info.emplace_back(
                QStringLiteral("harmonic_%1").arg(n),
                hz_text(h.frequency) + QStringLiteral(", ") + db_text(h.level_db) +
                    QStringLiteral(" re fundamental, ") +
                    (h.peaked ? plotting::format_fixed(h.error_hz, 2) + QStringLiteral(" Hz from n f1")
                              : QStringLiteral("no peak of its own")));
    }
}

}  // namespace veltrane::views
