#pragma once

#include <QObject>
#include <span>
#include <vector>

#include "scales/frequencyscale.h"
#include "scales/linearscale.h"

namespace veltrane::plotting {

// Maps values of a range, warped by a frequency scale, onto a screen range of
// `length` with borders, and back. Plots use length 1 and no borders, so the
// range maps onto the fractions 0 to 1. Setters store silently: views call the
// transform on demand instead of binding to it. GUI thread only.
class CoordinateTransform : public QObject {
    Q_OBJECT

public:
    explicit CoordinateTransform(QObject* parent = nullptr);
    CoordinateTransform(double coord_min, double coord_max, double length, double startBorder,
                        double endBorder, QObject* parent = nullptr);

    void setRange(double min, double max);
    void setLength(double length);
    void setBorders(double start, double end);
    void setScale(const scales::FrequencyScale& scale);

    double coord_min() const { return m_coord_min; }
    double coord_max() const { return m_coord_max; }
    double coord_clipped_min() const { return m_coord_clipped_min; }
    double coord_clipped_max() const { return m_coord_clipped_max; }
    double coord_ratio_log() const { return m_coord_ratio_log; }
    double length() const { return m_length; }
    double startBorder() const { return m_startBorder; }
    double endBorder() const { return m_endBorder; }
    const scales::FrequencyScale& scale() const { return *m_scale; }

    // Element-wise forms for widgets; `out` may alias `in`.
    void toScreen(std::span<const double> in, std::span<double> out) const;
    std::vector<double> toScreen(std::span<const double> in) const;
    void toPlot(std::span<const double> in, std::span<double> out) const;
    std::vector<double> toPlot(std::span<const double> in) const;

public slots:
    double toScreen(double x) const;
    double toPlot(double x) const;

private:
    // Terms of toScreen/toPlot that depend only on the settings, refreshed
    // whenever one changes.
    void refresh();

    double m_coord_min;
    double m_coord_max;
    double m_coord_clipped_min = 1e-20;
    double m_coord_clipped_max = 1e-20;
    double m_coord_ratio_log = 0.0;
    double m_length;
    double m_startBorder;
    double m_endBorder;
    const scales::FrequencyScale* m_scale = &scales::Linear;

    bool m_log = false;
    bool m_emptyRange = false;
    bool m_emptyScreen = false;
    double m_tmin = 0.0;   // T(coord_min), 0 on the logarithmic path
    double m_tspan = 0.0;  // T(coord_max) - T(coord_min), or coord_ratio_log
    double m_span = 0.0;   // length - startBorder - endBorder
};

}  // namespace veltrane::plotting
