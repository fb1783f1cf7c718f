#pragma once

#include <vector>

#include "core/array2d.h"
#include "signal/arraystage.h"
#include "signal/fraction.h"

namespace veltrane::signal {

// Resamples a stream of columns (rows x columns, oldest first) from the input
// column rate to the output column rate by linear interpolation in time, as
// columns arrive. resampling_ratio = input columns per output column.
// Thread contract: GUI thread only.
class Online_Linear_2D_resampler : public ArrayStage {
public:
    explicit Online_Linear_2D_resampler(Fraction interp_factor_L = 1, Fraction decim_factor_M = 1,
                                        int height = 1);

    // Restarts the time axis when the pair changes (compared exactly). L and
    // M must be positive.
    void set_ratio(Fraction L, Fraction M);
    // Restarts the time axis and Fourier-resamples the kept column.
    void set_height(int height);
    // Output columns that m more input columns complete (may be negative for
    // m = 0 between outputs).
    int processable(int m) const;

    using ArrayStage::push;
    void push(Array2DView<double> data, Array2D& out) override;

    Fraction interp_factor_L() const { return m_L; }
    Fraction decim_factor_M() const { return m_M; }
    double resampling_ratio() const { return m_ratio; }
    int height() const { return m_height; }
    double orig_index() const { return m_orig_index; }
    double resampled_index() const { return m_resampled_index; }
    const std::vector<double>& old_data() const { return m_old_data; }

private:
    Fraction m_L;
    Fraction m_M;
    double m_ratio;
    int m_height;
    double m_orig_index = 0.0;
    double m_resampled_index = 0.0;
    std::vector<double> m_old_data;
    Array2D m_resampled_data;
    std::vector<double> m_column;
};

}  // namespace veltrane::signal
