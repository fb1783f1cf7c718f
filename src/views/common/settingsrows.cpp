/*
 * Supplies the choice lists several views share, the index-to-value lookups that go with them, and
 * helpers that add one labelled control to a QFormLayout. Each add_*_row helper creates its widget
 * under the layout's parent widget, sets its object name, range and starting value, adds the row
 * and returns the widget for the caller to connect. octave_smoothing_fraction and
 * response_time_seconds fall back to a fixed value on an index out of range, so a bad stored index
 * never reads past their arrays.
 */
#include "views/common/settingsrows.h"

#include <spdlog/logger.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <cmath>

#include "scales/scalelist.h"

namespace veltrane::views {

namespace {
// Ten sizes, 32 << 0 through 32 << 9, that is 32 to 16384 points.
constexpr int kFftSizeChoices = 10;
// Seconds of each response_time_choices entry, in the same order; the two lists change together.
constexpr std::array kResponseTimes{0.025, 0.125, 0.3, 1.0, 5.0};
}  // namespace

QStringList fft_size_choices() {
    QStringList choices;
    for (int i = 0; i < kFftSizeChoices; ++i)
        choices << QStringLiteral("%1 points").arg(fft_size_for_index(i));
    return choices;
}

QStringList weighting_choices() {
    return {QStringLiteral("None"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
}

QStringList response_time_choices() {
    return {QStringLiteral("25 ms (Impulse)"), QStringLiteral("125 ms (Fast)"), QStringLiteral("300 ms"),
            QStringLiteral("1s (Slow)"), QStringLiteral("5s (Very Slow)")};
}

QStringList averaging_choices() {
    return {QStringLiteral("Exponential (response time)"), QStringLiteral("Linear, last N"),
            QStringLiteral("Linear, since reset"), QStringLiteral("Maximum hold")};
}

QStringList octave_smoothing_choices() {
    return {QStringLiteral("Off"),         QStringLiteral("1/48 octave"), QStringLiteral("1/24 octave"),
            QStringLiteral("1/12 octave"), QStringLiteral("1/6 octave"),  QStringLiteral("1/3 octave")};
}

double octave_smoothing_fraction(int index) {
    constexpr double kFractions[] = {0.0, 1.0 / 48, 1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3};
    // 6 is the length of kFractions; a negative index or one past it means off.
    return index >= 0 && index < 6 ? kFractions[index] : 0.0;
}

QStringList scale_choices() {
    QStringList names;
    // The order follows scales::ALL, because the stored setting is this index.
    for (const scales::FrequencyScale* scale : scales::ALL)
        names << QString::fromStdString(scale->name());
    return names;
}

double response_time_seconds(int index) {
    // An index out of range gives the first entry, 25 ms.
    if (index < 0 || index >= static_cast<int>(kResponseTimes.size()))
        return kResponseTimes[0];
    return kResponseTimes[static_cast<std::size_t>(index)];
}

void log_fft_size_changed(spdlog::logger& logger, int index) {
    // The last value is 150000 / 2^index * 32, so it halves with each step of the index: index 1
    // gives 2400000.
    logger.info("fft_size_changed slot {} {} {:f}", index, fft_size_for_index(index),
                150000.0 / std::pow(2.0, index) * 32.0);
}

QComboBox* add_combo_row(QFormLayout* layout, const QString& label, const QString& object_name,
                         const QStringList& choices, int default_index) {
    auto* combo = new QComboBox(layout->parentWidget());
    combo->setObjectName(object_name);
    combo->addItems(choices);
    // Set before the caller can connect, so this starting index reaches no slot of the caller.
    combo->setCurrentIndex(default_index);
    layout->addRow(label, combo);
    return combo;
}

QSpinBox* add_spin_row(QFormLayout* layout, const QString& label, const QString& object_name, int minimum,
                       int maximum, int default_value, const QString& suffix, int step,
                       bool apply_when_done) {
    auto* spin = new QSpinBox(layout->parentWidget());
    spin->setObjectName(object_name);
    // The range is set before the value so the default is not clamped to the spin box's initial 0
    // to 99 range.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setSuffix(suffix);
    spin->setValue(default_value);
    // With keyboard tracking off, valueChanged fires on Enter, focus loss or the arrows, not on
    // each keystroke.
    spin->setKeyboardTracking(!apply_when_done);
    layout->addRow(label, spin);
    return spin;
}

QDoubleSpinBox* add_double_spin_row(QFormLayout* layout, const QString& label, const QString& object_name,
                                    double minimum, double maximum, double default_value, int decimals,
                                    const QString& suffix) {
    auto* spin = new QDoubleSpinBox(layout->parentWidget());
    spin->setObjectName(object_name);
    // Decimals go first, since changing them rounds the range and the value already set.
    spin->setDecimals(decimals);
    spin->setRange(minimum, maximum);
    spin->setSuffix(suffix);
    spin->setValue(default_value);
    layout->addRow(label, spin);
    return spin;
}

QCheckBox* add_check_row(QFormLayout* layout, const QString& label, const QString& object_name,
                         bool checked) {
    auto* box = new QCheckBox(layout->parentWidget());
    box->setObjectName(object_name);
    box->setChecked(checked);
    layout->addRow(label, box);
    return box;
}

QWidget* add_action_row(QFormLayout* layout, const QString& label, const QString& object_name,
                        const QList<QAction*>& actions) {
    auto* row = new QWidget(layout->parentWidget());
    row->setObjectName(object_name);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QAction* action : actions) {
        // The button starts from the action's text and enabled state; the changed connection below
        // keeps it in step afterwards.
        auto* button = new QPushButton(action->text(), row);
        button->setEnabled(action->isEnabled());
        // Both connections use the button or the action as context, so they end when either object
        // is destroyed.
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
        QObject::connect(action, &QAction::changed, button, [button, action] {
            button->setText(action->text());
            button->setEnabled(action->isEnabled());
        });
        buttons->addWidget(button);
    }
    // The stretch keeps the buttons packed to the left of the row.
    buttons->addStretch();
    layout->addRow(label, row);
    return row;
}

}  // namespace veltrane::views
