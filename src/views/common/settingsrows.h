#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;
class QWidget;

namespace spdlog {
class logger;
}

// Choices that several views declare, and the dialog rows that
// ViewSettings builds its dialog from.
namespace veltrane::views {

// "32 points" ... "16384 points"; index i means 32 * 2^i points.
QStringList fft_size_choices();
constexpr int fft_size_for_index(int index) {
    return 32 << index;
}
// "None", "A", "B", "C".
QStringList weighting_choices();
// "25 ms (Impulse)" ... "5s (Very Slow)".
QStringList response_time_choices();
// The averaging modes over time, in the order of signal::PowerAverage::Mode.
QStringList averaging_choices();
// "Off", "1/48 octave" ... "1/3 octave", and the fraction of an octave of
// the choice at `index` (0 for off).
QStringList octave_smoothing_choices();
double octave_smoothing_fraction(int index);
// The frequency scales' names, in the order of scales::ALL (stored by index).
QStringList scale_choices();
// Seconds of the response-time choice at `index` (0 ... 4).
double response_time_seconds(int index);

// Logs "fft_size_changed slot %d %d %f" for the choice at `index`.
void log_fft_size_changed(spdlog::logger& logger, int index);

QComboBox* add_combo_row(QFormLayout* layout, const QString& label, const QString& object_name,
                         const QStringList& choices, int default_index);
// Keyboard tracking stays on (every typed value applies at once) unless
// `apply_when_done` asks for the value only when editing ends.
QSpinBox* add_spin_row(QFormLayout* layout, const QString& label, const QString& object_name, int minimum,
                       int maximum, int default_value, const QString& suffix, int step = 1,
                       bool apply_when_done = false);
QDoubleSpinBox* add_double_spin_row(QFormLayout* layout, const QString& label, const QString& object_name,
                                    double minimum, double maximum, double default_value, int decimals,
                                    const QString& suffix);
QCheckBox* add_check_row(QFormLayout* layout, const QString& label, const QString& object_name, bool checked);
// A row of push buttons, one per action, that trigger it and follow its text
// and enabled state.
QWidget* add_action_row(QFormLayout* layout, const QString& label, const QString& object_name,
                        const QList<QAction*>& actions);

}  // namespace veltrane::views
