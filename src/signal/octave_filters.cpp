/*
 * Builds and runs a fractional-octave filter bank whose layout, coefficients, weighting and labels
 * all come from one bands-per-octave setting. setbandsperoctave() looks up the coefficient set,
 * derives band frequencies, per-band A/B/C weighting, initial filter states, labels and decimation
 * factors, and sizes the per-band outputs. filter() then runs blocks through the decimating bank,
 * carrying the filter states in m_zfs from one call to the next. The labels come either from
 * formatting the mid-band frequencies directly (one band per octave) or from Renard
 * preferred-number series.
 */
#include "signal/octave_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "signal/weighting.h"

namespace veltrane::signal {

namespace {

// Renard series of preferred numbers, ascending.
const std::vector<double>& renard(int bandsperoctave) {
    static const std::vector<double> R10 = {1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0};
    static const std::vector<double> R20 = [] {
        std::vector<double> r = R10;
        r.insert(r.end(), {1.12, 1.4, 1.8, 2.24, 2.8, 3.55, 4.5, 5.6, 7.1, 9.0});
        std::sort(r.begin(), r.end());
        return r;
    }();
    static const std::vector<double> R40 = [] {
        std::vector<double> r = R20;
        r.insert(r.end(), {1.06, 1.32, 1.7, 2.12, 2.65, 3.35, 4.25, 5.3, 6.7, 8.5,
                           1.18, 1.5,  1.9, 2.36, 3.0,  3.75, 4.75, 6.0, 7.5, 9.5});
        std::sort(r.begin(), r.end());
        return r;
    }();
    static const std::vector<double> R80 = [] {
        std::vector<double> r = R40;
        r.insert(r.end(), {1.03, 1.28, 1.65, 2.06, 2.58, 3.25, 4.12, 5.15, 6.5,  8.25, 1.09, 1.36, 1.75, 2.18,
                           2.72, 3.45, 4.37, 5.45, 6.9,  8.75, 1.15, 1.45, 1.85, 2.3,  2.9,  3.65, 4.62, 5.8,
                           7.3,  9.25, 1.22, 1.55, 1.95, 2.43, 3.07, 3.87, 4.87, 6.15, 7.75, 9.75});
        std::sort(r.begin(), r.end());
        return r;
    }();
    // 3 bands per octave takes the 10-per-decade series, 6 takes 20, 12 takes 40, and every other
    // count falls through to the 80-per-decade one; 1 never gets here because nominal_labels
    // returns before calling this.
    switch (bandsperoctave) {
        case 3:
            return R10;
        case 6:
            return R20;
        case 12:
            return R40;
        default:
            return R80;
    }
}

std::string format(const char* fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string format_decimals(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Integer part of a preferred number times a power of ten. The product can
// land just below the integer it stands for (100 * 1.15 is 114.99999999999999),
// which must still read "115"; genuine halves such as 47.5 stay "47".
std::string integer_label(double v) {
    return std::to_string(static_cast<long long>(std::floor(v + 1e-9)));
}

}  // namespace

// The decimation coefficients are views into PARAMS and never change; everything else is filled by
// setbandsperoctave.
Octave_Filters::Octave_Filters(int bandsperoctave) : m_bdec(PARAMS.dec.b), m_adec(PARAMS.dec.a) {
    setbandsperoctave(bandsperoctave);
}

void Octave_Filters::setbandsperoctave(int bandsperoctave) {
    const BandFilterSet& set = PARAMS.bands(bandsperoctave);  // throws for unknown counts

    // Nothing is assigned until the lookup above has succeeded, which is why a rejected count
    // leaves the bank as it was.
    m_bandsperoctave = bandsperoctave;
    m_nbands = NOCTAVE * bandsperoctave;
    OctaveFrequencies f = octave_frequencies(m_nbands, bandsperoctave);
    m_fi = std::move(f.fi);
    m_flow = std::move(f.f_low);
    m_fhigh = std::move(f.f_high);
    m_boct = set.forward;
    m_aoct = set.feedback;

    m_A.clear();
    m_B.clear();
    m_C.clear();
    for (double fc : m_fi) {
        const Weighting w = weighting_db(fc, 0.0);
        m_A.push_back(w.A);
        m_B.push_back(w.B);
        m_C.push_back(w.C);
    }

    // Initial states are derived from the new coefficients, so changing the band count restarts
    // filtering.
    m_zfs = octave_filter_bank_decimation_filtic(m_bdec, m_adec, m_boct, m_aoct);
    m_f_nominal = nominal_labels(bandsperoctave, m_fi);
    m_decs = octave_bank_decimations(bandsperoctave);
    m_y.assign(m_nbands, {});
}

Octave_Filters::Output Octave_Filters::filter(std::span<const double> floatdata) {
    // Writes each band into m_y and updates m_zfs in place, so consecutive blocks form one
    // continuous stream.
    octave_filter_bank_decimation_inplace(m_bdec, m_adec, m_boct, m_aoct, floatdata, m_zfs, m_y, m_work);
    return {m_y, m_decs};
}

std::vector<std::string> Octave_Filters::nominal_labels(int bandsperoctave, std::span<const double> fi) {
    std::vector<std::string> labels;
    // Mid-band frequencies are formatted as they are: 16000 gives "16.0k", 1000 gives "1.00k", and
    // 63.1 is truncated to "63".
    if (bandsperoctave == 1) {
        for (double f : fi) {
            if (f >= 10000.0)
                labels.push_back(format("%.1fk", f / 1000.0));
            else if (f >= 1000.0)
                labels.push_back(format("%.2fk", f / 1000.0));
            else
                labels.push_back(std::to_string(static_cast<long long>(f)));
        }
        return labels;
    }

    const std::vector<double>& series = renard(bandsperoctave);
    const std::size_t nbands = fi.size();
    const std::size_t i0 = nbands / 2;  // the 1000 Hz band

    std::deque<std::string> out;
    // From 1 kHz up, the series is repeated decade by decade with one fewer decimal each time:
    // "1.00k", "1.25k", ... "8.00k", then "10.0k", "12.5k", then "100k"; the decade count is fixed
    // by how many labels the upper half needs.
    for (int k = 0; out.size() < nbands - i0; ++k) {
        const double scale = std::pow(10.0, k);
        for (double r : series)
            out.push_back(format_decimals(scale * r, std::max(2 - k, 0)) + "k");
    }
    // The last decade can overshoot; the resize keeps exactly one label per band from the middle
    // one up.
    out.resize(nbands - i0);
    // Below 1 kHz each decade is prepended with its values in reverse, so the deque stays
    // ascending: 800, 630 ... 100 leave "100" in front, and the next decade puts "10" ... "80"
    // before it.
    for (int k = 0; out.size() < nbands; ++k) {
        const double scale = std::pow(10.0, 2 - k);
        for (auto r = series.rbegin(); r != series.rend(); ++r)
            out.push_front(integer_label(scale * *r));
    }
    // The lower half can also overshoot, so only the top nbands labels are kept.
    labels.assign(out.end() - static_cast<std::ptrdiff_t>(nbands), out.end());
    return labels;
}

}  // namespace veltrane::signal
