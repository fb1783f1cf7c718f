#include "signal/octavefilters.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "signal/weighting.h"

namespace veltrane::signal {

namespace {

// ISO 266's nominal values for the third-octave series (R10), one decade.
constexpr std::array<double, 10> kR10 = {1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0};

std::string format(const char* fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The view's label style: kHz with three significant figures from 1 kHz on,
// whole hertz from 100 Hz; below that `small` (a nominal value keeps its own
// digits, a measured one three significant figures).
std::string label_text(double v, const char* small) {
    if (v >= 9999.5)
        return format("%.1fk", v / 1000.0);
    if (v >= 999.5)
        return format("%.2fk", v / 1000.0);
    if (v >= 99.5)
        return format("%.0f", v);
    return format(small, v);
}

// Third-octave band x (0 at 1 kHz) is exactly 1000 * 10^(x / 10) Hz; its
// nominal value reads the series in its decade.
double nominal_third_octave(double fm) {
    const long x = std::lround(10.0 * std::log10(fm / 1000.0));
    const long decade = x >= 0 ? x / 10 : -((9 - x) / 10);
    return kR10[static_cast<std::size_t>(x - 10 * decade)] * std::pow(10.0, static_cast<double>(decade + 3));
}

double three_significant(double v) {
    const double scale = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    return std::round(v / scale) * scale;
}

}  // namespace

Octave_Filters::Octave_Filters(int bandsperoctave) : m_halving(PARAMS.octave_dec) {
    setbandsperoctave(bandsperoctave);
}

void Octave_Filters::setbandsperoctave(int bandsperoctave) {
    const BandFilterSet& set = PARAMS.bands(bandsperoctave);  // throws for unknown counts

    m_set = &set;
    m_bandsperoctave = bandsperoctave;
    m_nbands = NOCTAVE * bandsperoctave;
    OctaveFrequencies f = octave_frequencies(m_nbands, bandsperoctave);
    m_fi = std::move(f.fi);
    m_flow = std::move(f.f_low);
    m_fhigh = std::move(f.f_high);

    m_A.clear();
    m_B.clear();
    m_C.clear();
    for (double fc : m_fi) {
        const Weighting w = weighting_db(fc, 0.0);
        m_A.push_back(w.A);
        m_B.push_back(w.B);
        m_C.push_back(w.C);
    }

    m_zfs = octave_filter_bank_decimation_filtic(m_halving, set);
    m_f_nominal = nominal_labels(bandsperoctave, m_fi);
    m_decs = octave_bank_decimations(bandsperoctave);
    m_y.assign(m_nbands, {});
}

Octave_Filters::Output Octave_Filters::filter(std::span<const double> floatdata) {
    octave_filter_bank_decimation_inplace(m_halving, *m_set, floatdata, m_zfs, m_y, m_work);
    return {m_y, m_decs};
}

std::vector<std::string> Octave_Filters::nominal_labels(int bandsperoctave, std::span<const double> fi) {
    std::vector<std::string> labels;
    labels.reserve(fi.size());
    for (double f : fi) {
        if (bandsperoctave == 1 || bandsperoctave == 3)
            labels.push_back(label_text(nominal_third_octave(f), "%g"));
        else
            labels.push_back(label_text(three_significant(f), "%.1f"));
    }
    return labels;
}

}  // namespace veltrane::signal
