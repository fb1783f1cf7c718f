#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/array2d.h"
#include "scales/frequencyscale.h"
#include "signal/arraystage.h"

namespace veltrane::signal {

// Maps each spectrum (one column, values at the source frequencies `freq`)
// onto `nsamples` rows evenly spaced on a frequency scale between minfreq and
// maxfreq, by piecewise-linear interpolation; targets outside the source
// range take the nearest end value.
// Thread contract: GUI thread only.
class Frequency_Resampler : public ArrayStage {
public:
    // The owner passes the Linear scale; the scale must outlive this object.
    explicit Frequency_Resampler(const scales::FrequencyScale& scale);

    void setfreqrange(double minfreq, double maxfreq);
    void setnsamples(int n);
    void setfreqscale(const scales::FrequencyScale& scale);
    void setfreq(std::vector<double> freq);

    // data: len(freq) rows x columns; gives nsamples x columns.
    using ArrayStage::push;
    void push(Array2DView<double> data, Array2D& out) override;

    const std::vector<double>& xscaled() const { return m_xscaled; }
    const std::vector<double>& freq() const { return m_freq; }
    const scales::FrequencyScale& scale() const { return *m_scale; }
    double minfreq() const { return m_minfreq; }
    double maxfreq() const { return m_maxfreq; }
    int nsamples() const { return m_nsamples; }

private:
    void update_xscaled();

    const scales::FrequencyScale* m_scale;
    double m_minfreq = 20.0;
    double m_maxfreq = 20000.0;
    int m_nsamples = 1;
    std::vector<double> m_freq{0.0};
    std::vector<double> m_xscaled;
    // Per target row: the lower source row and the weight of the upper one.
    std::vector<std::size_t> m_lower;
    std::vector<double> m_weight;
};

}  // namespace veltrane::signal
