#pragma once

#include <QDialog>
#include <memory>

#include "core/settingsstore.h"

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace spdlog {
class logger;
}

namespace veltrane::views {

class Spectrogram_Widget;

// The spectrogram's settings; each control applies its value as it changes
// (the two colour bounds when editing ends).
class Spectrogram_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    Spectrogram_Settings_Dialog(QWidget* parent, Spectrogram_Widget* widget);

    void saveState(SettingsStore& settings) const;
    // A missing, mistyped or out-of-range value keeps the default.
    void restoreState(const SettingsStore& settings);

    QDoubleSpinBox* timerange() const { return m_timerange; }
    QComboBox* fftsize() const { return m_fftsize; }
    QComboBox* freqscale() const { return m_freqscale; }
    QSpinBox* minfreq() const { return m_minfreq; }
    QSpinBox* maxfreq() const { return m_maxfreq; }
    QSpinBox* specmin() const { return m_specmin; }
    QSpinBox* specmax() const { return m_specmax; }
    QComboBox* weighting() const { return m_weighting; }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    QDoubleSpinBox* m_timerange;
    QComboBox* m_fftsize;
    QComboBox* m_freqscale;
    QSpinBox* m_minfreq;
    QSpinBox* m_maxfreq;
    QSpinBox* m_specmin;
    QSpinBox* m_specmax;
    QComboBox* m_weighting;
};

}  // namespace veltrane::views
