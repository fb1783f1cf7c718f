/*
 * Builds a form of combo boxes, spin boxes and check boxes for the spectrum's settings and, when
 * given a spectrum widget, connects each control's change signal to the widget's matching setter,
 * so a change applies at once. saveState writes each control's index, value or check state under a
 * fixed key. restoreState puts the stored values back into the controls, with a default for each,
 * so that, with the connections in place, a restore reaches the widget through the same signals as
 * a user's change. The measurement type has a control but no key. A file-local logger named
 * "spectrum" records changes of FFT size, frequency scale and response time.
 */
#include "views/spectrum/spectrumsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>

#include "core/log.h"
#include "scales/scalelist.h"
#include "views/common/settingsrows.h"
#include "views/spectrum/spectrumplotwidget.h"
#include "views/spectrum/spectrumwidget.h"

namespace veltrane::views {

namespace {

// Keys shared by saveState and restoreState; a rename in one place orphans the stored value. They
// are the same strings Spectrum_Widget uses for the same settings.
const QString kFftSizeKey = QStringLiteral("fftSize");
const QString kFreqScaleKey = QStringLiteral("freqScale");
const QString kFreqMinKey = QStringLiteral("freqMin");
const QString kFreqMaxKey = QStringLiteral("freqMax");
const QString kMinKey = QStringLiteral("Min");
const QString kMaxKey = QStringLiteral("Max");
const QString kWeightingKey = QStringLiteral("weighting");
const QString kResponseTimeKey = QStringLiteral("responseTime");
const QString kShowFreqLabelsKey = QStringLiteral("showFreqLabels");
const QString kShowPitchLabelKey = QStringLiteral("showPitchLabel");

// The static local looks the logger up on the first call only; later calls return the same logger.
spdlog::logger& logger() {
    static auto log = logging::get("spectrum");
    return *log;
}

// Names come in scales::ALL order, so a combo index is a position in that list; the scale slot
// later hands that index to scales::scaleAt.
QStringList scale_names() {
    QStringList names;
    for (const scales::FrequencyScale* scale : scales::ALL)
        names << QString::fromStdString(scale->name());
    return names;
}

}  // namespace

// Every row is built before the early return, so the controls exist and saveState/restoreState
// work even without a widget to drive.
Spectrum_Settings_Dialog::Spectrum_Settings_Dialog(QWidget* parent, Spectrum_Widget* spectrum_widget)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Spectrum settings"));
    auto* form = new QFormLayout(this);

    m_dual = add_combo_row(form, QStringLiteral("Measurement type:"), QStringLiteral("dual"),
                           {QStringLiteral("Single-channel"), QStringLiteral("Dual-channel")}, 0);
    m_comboBox_fftsize = add_combo_row(form, QStringLiteral("FFT Size:"), QStringLiteral("comboBox_fftsize"),
                                       fft_size_choices(), kDefaultFftSizeIndex);
    m_comboBox_freqscale =
        add_combo_row(form, QStringLiteral("Frequency scale:"), QStringLiteral("comboBox_freqscale"),
                      scale_names(), kDefaultFreqScaleIndex);
    m_spinBox_minfreq =
        add_spin_row(form, QStringLiteral("Min frequency:"), QStringLiteral("spinBox_minfreq"), kMinFrequency,
                     kMaxFrequency, int(Spectrum_Widget::DEFAULT_MINFREQ), QStringLiteral(" Hz"), 10);
    m_spinBox_maxfreq =
        add_spin_row(form, QStringLiteral("Max frequency:"), QStringLiteral("spinBox_maxfreq"), kMinFrequency,
                     kMaxFrequency, int(Spectrum_Widget::DEFAULT_MAXFREQ), QStringLiteral(" Hz"), 1000);
    m_spinBox_specmin = add_db_row(form, QStringLiteral("Min:"), QStringLiteral("spinBox_specmin"),
                                   int(Spectrum_Widget::DEFAULT_SPEC_MIN));
    m_spinBox_specmax = add_db_row(form, QStringLiteral("Max:"), QStringLiteral("spinBox_specmax"),
                                   int(Spectrum_Widget::DEFAULT_SPEC_MAX));
    m_weighting = add_combo_row(form, QStringLiteral("Middle-ear weighting:"), QStringLiteral("weighting"),
                                weighting_choices(), Spectrum_Widget::DEFAULT_WEIGHTING);
    m_response_time = add_combo_row(form, QStringLiteral("Response time:"), QStringLiteral("response_time"),
                                    response_time_choices(), 0);
    m_showFreqLabels = add_check_row(form, QStringLiteral("Display max-frequency label:"),
                                     QStringLiteral("showFreqLabels"), true);
    m_showPitchLabels =
        add_check_row(form, QStringLiteral("Display pitch label:"), QStringLiteral("showPitchLabels"), true);

    // Without a widget the dialog only holds values: no reference row and no connections, so
    // changes reach nothing.
    if (!spectrum_widget)
        return;
    Spectrum_Widget* w = spectrum_widget;
    add_action_row(form, QStringLiteral("Reference:"), QStringLiteral("reference"), w->actions());
    // Index 0 is "Single-channel"; any other index turns dual-channel mode on.
    connect(m_dual, qOverload<int>(&QComboBox::currentIndexChanged), w,
            [w](int index) { w->setdualchannels(index != 0); });
    // The change is logged before it is applied; fft_size_for_index turns the combo index into a
    // number of points.
    connect(m_comboBox_fftsize, qOverload<int>(&QComboBox::currentIndexChanged), w, [w](int index) {
        log_fft_size_changed(logger(), index);
        w->setfftsize(fft_size_for_index(index));
    });
    connect(m_comboBox_freqscale, qOverload<int>(&QComboBox::currentIndexChanged), w, [w](int index) {
        const scales::FrequencyScale& scale = scales::scaleAt(index);
        logger().info("freq_scale slot {} {}", index, scale.name());
        w->plot()->setfreqscale(scale);
    });
    connect(m_spinBox_minfreq, qOverload<int>(&QSpinBox::valueChanged), w, &Spectrum_Widget::setminfreq);
    connect(m_spinBox_maxfreq, qOverload<int>(&QSpinBox::valueChanged), w, &Spectrum_Widget::setmaxfreq);
    connect(m_spinBox_specmin, qOverload<int>(&QSpinBox::valueChanged), w, &Spectrum_Widget::setmin);
    connect(m_spinBox_specmax, qOverload<int>(&QSpinBox::valueChanged), w, &Spectrum_Widget::setmax);
    connect(m_weighting, qOverload<int>(&QComboBox::currentIndexChanged), w, &Spectrum_Widget::setweighting);
    // The index is turned into seconds here, because the widget takes a time, not a position in
    // the list.
    connect(m_response_time, qOverload<int>(&QComboBox::currentIndexChanged), w, [w](int index) {
        const double seconds = response_time_seconds(index);
        logger().info("responsetimechanged slot {} {:f}", index, seconds);
        w->setresponsetime(seconds);
    });
    connect(m_showFreqLabels, &QCheckBox::toggled, w, &Spectrum_Widget::setShowFreqLabel);
    connect(m_showPitchLabels, &QCheckBox::toggled, w, &Spectrum_Widget::setShowPitchLabel);
}

// Only indices, values and check states are stored, so a reordered choice list changes what a
// stored index means. m_dual is never written, which keeps every start single-channel.
void Spectrum_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kFftSizeKey, m_comboBox_fftsize->currentIndex());
    settings.setValue(kFreqScaleKey, m_comboBox_freqscale->currentIndex());
    settings.setValue(kFreqMinKey, m_spinBox_minfreq->value());
    settings.setValue(kFreqMaxKey, m_spinBox_maxfreq->value());
    settings.setValue(kMinKey, m_spinBox_specmin->value());
    settings.setValue(kMaxKey, m_spinBox_specmax->value());
    settings.setValue(kWeightingKey, m_weighting->currentIndex());
    settings.setValue(kResponseTimeKey, m_response_time->currentIndex());
    settings.setValue(kShowFreqLabelsKey, m_showFreqLabels->isChecked());
    settings.setValue(kShowPitchLabelKey, m_showPitchLabels->isChecked());
}

// Each default passed here matches the one the control was built with, so a missing key leaves the
// control as the constructor set it.
void Spectrum_Settings_Dialog::restoreState(const SettingsStore& settings) {
    restore_index(m_comboBox_fftsize, settings, kFftSizeKey, kDefaultFftSizeIndex);
    restore_index(m_comboBox_freqscale, settings, kFreqScaleKey, kDefaultFreqScaleIndex);
    restore_value(m_spinBox_minfreq, settings, kFreqMinKey, int(Spectrum_Widget::DEFAULT_MINFREQ));
    restore_value(m_spinBox_maxfreq, settings, kFreqMaxKey, int(Spectrum_Widget::DEFAULT_MAXFREQ));
    restore_value(m_spinBox_specmin, settings, kMinKey, int(Spectrum_Widget::DEFAULT_SPEC_MIN));
    restore_value(m_spinBox_specmax, settings, kMaxKey, int(Spectrum_Widget::DEFAULT_SPEC_MAX));
    restore_index(m_weighting, settings, kWeightingKey, Spectrum_Widget::DEFAULT_WEIGHTING);
    restore_index(m_response_time, settings, kResponseTimeKey, 0);
    restore_checked(m_showFreqLabels, settings, kShowFreqLabelsKey, true);
    restore_checked(m_showPitchLabels, settings, kShowPitchLabelKey, true);
}

}  // namespace veltrane::views
