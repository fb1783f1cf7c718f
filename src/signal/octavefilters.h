#pragma once

#include <span>
#include <string>
#include <vector>

#include "signal/filter.h"

namespace veltrane::signal {

// Fractional-octave analysis filter bank over NOCTAVE octaves: base-ten band
// layout, coefficients and running state, per-band A/B/C weighting and band
// names. Plain GUI-thread object; filter() allocates nothing once its buffers
// have reached the block size.
class Octave_Filters {
public:
    explicit Octave_Filters(int bandsperoctave = 3);

    // Rebuilds every field for 1, 3, 6, 12 or 24 bands per octave and restarts
    // the filters from rest. Other values throw veltrane::Error and leave the
    // bank as it was.
    void setbandsperoctave(int bandsperoctave);

    struct Output {
        const std::vector<std::vector<double>>& y;  // one signal per band, ascending
        const std::vector<int>& dec;                // decimation factor of each band
    };
    // Filters one block of one channel. The returned arrays are reused by the
    // next call.
    Output filter(std::span<const double> floatdata);

    // Decimation factors in ascending band order, without filtering.
    const std::vector<int>& get_decs() const { return m_decs; }

    int bandsperoctave() const { return m_bandsperoctave; }
    int nbands() const { return m_nbands; }
    // The octave halving and the band filters as the bank runs them.
    std::span<const Section> halving() const { return m_halving; }
    const BandFilterSet& bands() const { return *m_set; }
    // Exact mid-band frequencies and band edges, Hz, ascending.
    const std::vector<double>& fi() const { return m_fi; }
    const std::vector<double>& flow() const { return m_flow; }
    const std::vector<double>& fhigh() const { return m_fhigh; }
    const std::vector<double>& A() const { return m_A; }
    const std::vector<double>& B() const { return m_B; }
    const std::vector<double>& C() const { return m_C; }
    const FilterStates& zfs() const { return m_zfs; }
    const std::vector<std::string>& f_nominal() const { return m_f_nominal; }

    // Band names: the nominal frequencies of ISO 266 for 1 and 3 bands per
    // octave ("63", "1.25k"), the exact mid-band frequency to three
    // significant figures for finer bands ("47.3", "1.06k").
    static std::vector<std::string> nominal_labels(int bandsperoctave, std::span<const double> fi);

private:
    std::span<const Section> m_halving;
    const BandFilterSet* m_set = nullptr;
    int m_bandsperoctave = 0;
    int m_nbands = 0;
    std::vector<double> m_fi, m_flow, m_fhigh;
    std::vector<double> m_A, m_B, m_C;
    FilterStates m_zfs;
    std::vector<std::string> m_f_nominal;
    std::vector<int> m_decs;

    std::vector<std::vector<double>> m_y;
    std::vector<double> m_work;
};

}  // namespace veltrane::signal
