#pragma once

#include <span>
#include <string>
#include <vector>

#include "signal/filter.h"

namespace veltrane::signal {

// Fractional-octave analysis filter bank over NOCTAVE octaves: band layout,
// coefficients and running state, per-band A/B/C weighting and nominal
// labels. Plain GUI-thread object; filter() allocates nothing once its
// buffers have reached the block size.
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
    std::span<const double> bdec() const { return m_bdec; }
    std::span<const double> adec() const { return m_adec; }
    std::span<const BandCoefficients> boct() const { return m_boct; }
    std::span<const BandCoefficients> aoct() const { return m_aoct; }
    const std::vector<double>& fi() const { return m_fi; }
    const std::vector<double>& flow() const { return m_flow; }
    const std::vector<double>& fhigh() const { return m_fhigh; }
    const std::vector<double>& A() const { return m_A; }
    const std::vector<double>& B() const { return m_B; }
    const std::vector<double>& C() const { return m_C; }
    const FilterStates& zfs() const { return m_zfs; }
    const std::vector<std::string>& f_nominal() const { return m_f_nominal; }

    // Nominal band labels for a bank of NOCTAVE * bandsperoctave bands.
    static std::vector<std::string> nominal_labels(int bandsperoctave, std::span<const double> fi);

private:
    std::span<const double> m_bdec;
    std::span<const double> m_adec;
    int m_bandsperoctave = 0;
    int m_nbands = 0;
    std::vector<double> m_fi, m_flow, m_fhigh;
    std::span<const BandCoefficients> m_boct;
    std::span<const BandCoefficients> m_aoct;
    std::vector<double> m_A, m_B, m_C;
    FilterStates m_zfs;
    std::vector<std::string> m_f_nominal;
    std::vector<int> m_decs;

    std::vector<std::vector<double>> m_y;
    std::vector<double> m_work;
};

}  // namespace veltrane::signal
