#pragma once

#include <QDialog>

#include "core/array2d.h"
#include "views/slm/calibrationmeasurement.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QDialogButtonBox;

namespace veltrane::audio {
class Calibration;
}

namespace veltrane::views {

// Calibrate…: measures a calibrator's tone on a chosen input channel and
// applies the offset on OK when the tone passes every check; or takes an
// offset, or a microphone's sensitivity with the interface's full-scale
// voltage, typed in. Shows which calibration applies now and clears it.
// Fed every captured block (feed); nothing changes until OK.
// Thread contract: GUI thread only.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { Calibrator, Offset, Sensitivity };

    CalibrationDialog(audio::Calibration& calibration, QWidget* parent = nullptr);

    // The program's dialog, fed by the capture; created on first use.
    static void show_dialog(QWidget* parent);

    int slot() const;
    Mode mode() const;
    // The offset OK would apply, or NaN when there is none to apply.
    double pending_offset() const;
    const CalibrationMeasurement::Result& last_result() const { return m_result; }

public slots:
    void start();
    void feed(const veltrane::Array2D& block);
    void clear_calibration();
    void accept() override;

private:
    void update_state();
    void show_current();
    QString source_text() const;

    audio::Calibration& m_calibration;
    CalibrationMeasurement m_measurement;
    CalibrationMeasurement::Result m_result;
    bool m_have_result = false;

    QComboBox* m_channel;
    QLabel* m_current;
    QPushButton* m_clear;
    QButtonGroup* m_modes;
    QDoubleSpinBox* m_reference_db;
    QDoubleSpinBox* m_reference_hz;
    QPushButton* m_start;
    QProgressBar* m_progress;
    QLabel* m_verdict;
    QDoubleSpinBox* m_offset;
    QDoubleSpinBox* m_sensitivity;
    QDoubleSpinBox* m_full_scale;
    QLabel* m_sensitivity_offset;
    QDialogButtonBox* m_buttons;
};

}  // namespace veltrane::views
