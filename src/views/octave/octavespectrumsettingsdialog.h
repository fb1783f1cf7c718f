#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QComboBox;
class QSpinBox;

namespace veltrane::views {

class OctaveSpectrum_Widget;

// Bands per octave, the dB range, the weighting and the response time of the
// octave spectrum; every change applies at once.
class OctaveSpectrum_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultBandsIndex = 1;
    static constexpr int kDefaultResponseIndex = 3;

    OctaveSpectrum_Settings_Dialog(QWidget* parent, OctaveSpectrum_Widget* widget);

    // 1 for index 0, else 3 * 2^(index - 1); 0 for an index outside the list.
    static int bands_per_octave_for_index(int index);

    void saveState(SettingsStore& settings) const;
    // A missing, malformed or out-of-range value keeps the control's default.
    void restoreState(const SettingsStore& settings);

    QComboBox* bandsperoctave_combo() const { return m_comboBox_bandsperoctave; }
    QSpinBox* specmin_spinbox() const { return m_spinBox_specmin; }
    QSpinBox* specmax_spinbox() const { return m_spinBox_specmax; }
    QComboBox* weighting_combo() const { return m_weighting; }
    QComboBox* response_time_combo() const { return m_response_time; }

private slots:
    void bandsperoctavechanged(int index);
    void responsetimechanged(int index);

private:
    OctaveSpectrum_Widget* m_widget;
    QComboBox* m_comboBox_bandsperoctave;
    QSpinBox* m_spinBox_specmin;
    QSpinBox* m_spinBox_specmax;
    QComboBox* m_weighting;
    QComboBox* m_response_time;
};

}  // namespace veltrane::views
