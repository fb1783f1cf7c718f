/*
 * Builds a form of controls for the octave spectrum and passes each change straight to the widget,
 * if one was given. Band count and response time go through private slots that turn a combo index
 * into a count or into seconds. The dB range and the weighting connect directly to the widget's
 * setters. With a null widget the controls still work but change nothing, and no reference row is
 * added. saveState and restoreState store the controls' positions under the same key strings the
 * widget's own settings use.
 */
#include "views/octave/octavespectrumsettingsdialog.h"

#include <spdlog/logger.h>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>

#include "core/log.h"
#include "views/common/settingsrows.h"
#include "views/octave/octavespectrumwidget.h"

namespace veltrane::views {

namespace {
const QString kBandsKey = QStringLiteral("bandsPerOctave");
const QString kMinKey = QStringLiteral("Min");
const QString kMaxKey = QStringLiteral("Max");
const QString kWeightingKey = QStringLiteral("weighting");
const QString kResponseKey = QStringLiteral("response_time");
// Indexes 0 to 4 give 1, 3, 6, 12 and 24 bands per octave.
constexpr int kBandChoices = 5;

// Created on the first log call and then shared by every dialog.
spdlog::logger& logger() {
    static auto l = logging::get("veltrane.octavespectrum_settings");
    return *l;
}
}  // namespace

OctaveSpectrum_Settings_Dialog::OctaveSpectrum_Settings_Dialog(QWidget* parent, OctaveSpectrum_Widget* widget)
    : QDialog(parent), m_widget(widget) {
    setWindowTitle(QStringLiteral("Octave Spectrum settings"));
    auto* layout = new QFormLayout(this);

    QStringList bands;
    for (int i = 0; i < kBandChoices; ++i)
        bands << QString::number(bands_per_octave_for_index(i));
    m_comboBox_bandsperoctave =
        add_combo_row(layout, QStringLiteral("Bands per octave:"), QStringLiteral("comboBox_bandsperoctave"),
                      bands, kDefaultBandsIndex);
    m_spinBox_specmin = add_db_row(layout, QStringLiteral("Min:"), QStringLiteral("spinBox_specmin"),
                                   static_cast<int>(OctaveSpectrum_Widget::kDefaultMin));
    m_spinBox_specmax = add_db_row(layout, QStringLiteral("Max:"), QStringLiteral("spinBox_specmax"),
                                   static_cast<int>(OctaveSpectrum_Widget::kDefaultMax));
    m_weighting = add_combo_row(layout, QStringLiteral("Middle-ear weighting:"), QStringLiteral("weighting"),
                                weighting_choices(), 0);
    m_response_time = add_combo_row(layout, QStringLiteral("Response time:"), QStringLiteral("response_time"),
                                    response_time_choices(), kDefaultResponseIndex);

    // Only these two need an index turned into a value, so they go through the slots below.
    connect(m_comboBox_bandsperoctave, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &OctaveSpectrum_Settings_Dialog::bandsperoctavechanged);
    connect(m_response_time, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &OctaveSpectrum_Settings_Dialog::responsetimechanged);
    if (m_widget) {
        // The spin boxes report ints, and the lambdas pass them on as the widget's minimum and
        // maximum; with the widget as context, Qt ends the connection when the widget is
        // destroyed.
        connect(m_spinBox_specmin, qOverload<int>(&QSpinBox::valueChanged), m_widget,
                [w = m_widget](int v) { w->setmin(v); });
        connect(m_spinBox_specmax, qOverload<int>(&QSpinBox::valueChanged), m_widget,
                [w = m_widget](int v) { w->setmax(v); });
        connect(m_weighting, qOverload<int>(&QComboBox::currentIndexChanged), m_widget,
                &OctaveSpectrum_Widget::setweighting);
        add_action_row(layout, QStringLiteral("Reference:"), QStringLiteral("reference"),
                       m_widget->actions());
    }
}

int OctaveSpectrum_Settings_Dialog::bands_per_octave_for_index(int index) {
    if (index < 0 || index >= kBandChoices)
        return 0;
    // Index 3 gives 3 << 2 = 12; index 0 is the one count that is not three times a power of two.
    return index == 0 ? 1 : 3 << (index - 1);
}

void OctaveSpectrum_Settings_Dialog::bandsperoctavechanged(int index) {
    const int bands = bands_per_octave_for_index(index);
    // A cleared combo (index -1) names no band count.
    if (bands == 0)
        return;
    logger().info("bandsperoctavechanged slot {} {}", index, bands);
    if (m_widget)
        m_widget->setbandsperoctave(bands);
}

void OctaveSpectrum_Settings_Dialog::responsetimechanged(int index) {
    // Ignores a cleared combo (-1) or an index past the list before it is looked up.
    if (index < 0 || index >= m_response_time->count())
        return;
    const double seconds = response_time_seconds(index);
    logger().info("responsetimechanged slot {} {}", index, static_cast<int>(seconds));
    if (m_widget)
        m_widget->setresponsetime(seconds);
}

// Stores the combo positions, not the counts or seconds they stand for.
void OctaveSpectrum_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kBandsKey, m_comboBox_bandsperoctave->currentIndex());
    settings.setValue(kMinKey, m_spinBox_specmin->value());
    settings.setValue(kMaxKey, m_spinBox_specmax->value());
    settings.setValue(kWeightingKey, m_weighting->currentIndex());
    settings.setValue(kResponseKey, m_response_time->currentIndex());
}

void OctaveSpectrum_Settings_Dialog::restoreState(const SettingsStore& settings) {
    restore_index(m_comboBox_bandsperoctave, settings, kBandsKey, kDefaultBandsIndex);
    restore_value(m_spinBox_specmin, settings, kMinKey, static_cast<int>(OctaveSpectrum_Widget::kDefaultMin));
    restore_value(m_spinBox_specmax, settings, kMaxKey, static_cast<int>(OctaveSpectrum_Widget::kDefaultMax));
    restore_index(m_weighting, settings, kWeightingKey, 0);
    restore_index(m_response_time, settings, kResponseKey, kDefaultResponseIndex);
}

}  // namespace veltrane::views
