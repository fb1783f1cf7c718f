/*
 * Builds the spectrogram settings form and links it to the widget. The constructor creates each
 * row with its default and logs FFT size and scale choices. When given a widget, it also connects
 * every control's change signal to the matching widget setter. saveState and restoreState persist
 * the controls under fixed keys, storing combo boxes by index rather than by value. A saved index
 * therefore means whatever entry sits at that position in its list.
 */
#include "views/spectrogram/spectrogramsettingsdialog.h"

#include <spdlog/logger.h>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

#include "core/log.h"
#include "scales/scalelist.h"
#include "views/common/settingsrows.h"
#include "views/spectrogram/spectrogramwidget.h"

namespace veltrane::views {

namespace {

// Keys for saveState and restoreState; renaming one orphans any values saved under the old key.
const QString kTimeRange = QStringLiteral("timeRange");
const QString kFftSize = QStringLiteral("fftSize");
const QString kFreqScale = QStringLiteral("freqScale");
const QString kFreqMin = QStringLiteral("freqMin");
const QString kFreqMax = QStringLiteral("freqMax");
const QString kColorMin = QStringLiteral("colorMin");
const QString kColorMax = QStringLiteral("colorMax");
const QString kWeighting = QStringLiteral("weighting");

// Positions in fft_size_choices() and scales::ALL; reordering either list changes what these
// defaults, and any saved index, select.
constexpr int kDefaultFftIndex = 7;    // 4096 points
constexpr int kDefaultScaleIndex = 2;  // Mel

// Names follow the order of scales::ALL, so combo index i shows entry i, which is the index the
// slots below pass to scales::scaleAt.
QStringList scale_names() {
    QStringList names;
    for (const scales::FrequencyScale* scale : scales::ALL)
        names << QString::fromStdString(scale->name());
    return names;
}

}  // namespace

Spectrogram_Settings_Dialog::Spectrogram_Settings_Dialog(QWidget* parent, Spectrogram_Widget* widget)
    : QDialog(parent), m_logger(logging::get("spectrogram_settings")) {
    setWindowTitle(QStringLiteral("Spectrogram settings"));
    auto* layout = new QFormLayout(this);
    m_timerange =
        add_double_spin_row(layout, QStringLiteral("Time range:"), QStringLiteral("doubleSpinBox_timerange"),
                            0.1, 1000.0, Spectrogram_Widget::kDefaultTimerange, 1, QStringLiteral(" s"));
    m_fftsize = add_combo_row(layout, QStringLiteral("FFT Size:"), QStringLiteral("comboBox_fftsize"),
                              fft_size_choices(), kDefaultFftIndex);
    m_freqscale = add_combo_row(layout, QStringLiteral("Frequency scale:"),
                                QStringLiteral("comboBox_freqscale"), scale_names(), kDefaultScaleIndex);
    // Nothing here keeps the minimum below the maximum; ImagePlot::setfreqrange and
    // SpectrogramAnalysis::set_freq_range both accept the bounds in either order.
    m_minfreq =
        add_spin_row(layout, QStringLiteral("Min frequency:"), QStringLiteral("spinBox_minfreq"), 20, 24000,
                     static_cast<int>(Spectrogram_Widget::kDefaultMinFreq), QStringLiteral(" Hz"), 10);
    m_maxfreq =
        add_spin_row(layout, QStringLiteral("Max frequency:"), QStringLiteral("spinBox_maxfreq"), 20, 24000,
                     static_cast<int>(Spectrogram_Widget::kDefaultMaxFreq), QStringLiteral(" Hz"), 1000);
    // Colour bounds may likewise be equal or reversed; ImagePlot::setspecrange and
    // SpectrogramAnalysis::set_level_range both swap reversed bounds and widen equal ones by 1 dB.
    m_specmin = add_db_row(layout, QStringLiteral("Min color:"), QStringLiteral("spinBox_specmin"),
                           static_cast<int>(Spectrogram_Widget::kDefaultSpecMin));
    m_specmax = add_db_row(layout, QStringLiteral("Max color:"), QStringLiteral("spinBox_specmax"),
                           static_cast<int>(Spectrogram_Widget::kDefaultSpecMax));
    m_weighting = add_combo_row(layout, QStringLiteral("Middle-ear weighting:"), QStringLiteral("weighting"),
                                weighting_choices(), 0);

    // Logging is connected before the widget check, so FFT size and scale changes are logged even
    // when no widget is given.
    connect(m_fftsize, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { log_fft_size_changed(*m_logger, index); });
    connect(m_freqscale, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_logger->info("freq_scale slot {} {}", index, scales::scaleAt(index).name());
    });
    // With a null widget the dialog still works as a form whose state can be saved and restored,
    // but edits reach no view.
    if (!widget)
        return;
    connect(m_timerange, qOverload<double>(&QDoubleSpinBox::valueChanged), widget,
            &Spectrogram_Widget::timerangechanged);
    // These lambdas turn a combo index into an FFT size or a scale before calling the widget;
    // because widget is the context object, Qt drops each connection when the widget is destroyed.
    connect(m_fftsize, qOverload<int>(&QComboBox::currentIndexChanged), widget,
            [widget](int index) { widget->setfftsize(fft_size_for_index(index)); });
    connect(m_freqscale, qOverload<int>(&QComboBox::currentIndexChanged), widget,
            [widget](int index) { widget->setfreqscale(scales::scaleAt(index)); });
    connect(m_minfreq, qOverload<int>(&QSpinBox::valueChanged), widget, &Spectrogram_Widget::setminfreq);
    connect(m_maxfreq, qOverload<int>(&QSpinBox::valueChanged), widget, &Spectrogram_Widget::setmaxfreq);
    connect(m_specmin, qOverload<int>(&QSpinBox::valueChanged), widget, &Spectrogram_Widget::setmin);
    connect(m_specmax, qOverload<int>(&QSpinBox::valueChanged), widget, &Spectrogram_Widget::setmax);
    // The weighting index goes to the widget unchanged.
    connect(m_weighting, qOverload<int>(&QComboBox::currentIndexChanged), widget,
            &Spectrogram_Widget::setweighting);
}

void Spectrogram_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kTimeRange, m_timerange->value());
    settings.setValue(kFftSize, m_fftsize->currentIndex());
    settings.setValue(kFreqScale, m_freqscale->currentIndex());
    settings.setValue(kFreqMin, m_minfreq->value());
    settings.setValue(kFreqMax, m_maxfreq->value());
    settings.setValue(kColorMin, m_specmin->value());
    settings.setValue(kColorMax, m_specmax->value());
    settings.setValue(kWeighting, m_weighting->currentIndex());
}

// Each fallback matches the default the constructor gave that control.
void Spectrogram_Settings_Dialog::restoreState(const SettingsStore& settings) {
    restore_value(m_timerange, settings, kTimeRange, Spectrogram_Widget::kDefaultTimerange);
    restore_index(m_fftsize, settings, kFftSize, kDefaultFftIndex);
    restore_index(m_freqscale, settings, kFreqScale, kDefaultScaleIndex);
    restore_value(m_minfreq, settings, kFreqMin, static_cast<int>(Spectrogram_Widget::kDefaultMinFreq));
    restore_value(m_maxfreq, settings, kFreqMax, static_cast<int>(Spectrogram_Widget::kDefaultMaxFreq));
    restore_value(m_specmin, settings, kColorMin, static_cast<int>(Spectrogram_Widget::kDefaultSpecMin));
    restore_value(m_specmax, settings, kColorMax, static_cast<int>(Spectrogram_Widget::kDefaultSpecMax));
    restore_index(m_weighting, settings, kWeighting, 0);
}

}  // namespace veltrane::views
