#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace veltrane::views {

class Spectrum_Widget;

// The spectrum's settings. Every control applies its value through its
// change signal, so a restore goes the same way as a user's change.
class Spectrum_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultFftSizeIndex = 8;    // 8192 points
    static constexpr int kDefaultFreqScaleIndex = 2;  // Mel
    static constexpr int kMinFrequency = 20;
    static constexpr int kMaxFrequency = 24000;

    Spectrum_Settings_Dialog(QWidget* parent, Spectrum_Widget* spectrum_widget);

    void saveState(SettingsStore& settings) const;
    // Values missing, malformed or out of range keep the defaults. The
    // measurement type is not saved: every start is single-channel.
    void restoreState(const SettingsStore& settings);

private:
    QComboBox* m_dual;
    QComboBox* m_comboBox_fftsize;
    QComboBox* m_comboBox_freqscale;
    QSpinBox* m_spinBox_minfreq;
    QSpinBox* m_spinBox_maxfreq;
    QSpinBox* m_spinBox_specmin;
    QSpinBox* m_spinBox_specmax;
    QComboBox* m_weighting;
    QComboBox* m_response_time;
    QCheckBox* m_showFreqLabels;
    QCheckBox* m_showPitchLabels;
};

}  // namespace veltrane::views
