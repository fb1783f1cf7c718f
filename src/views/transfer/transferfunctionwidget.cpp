/*
 * Feeds two-channel audio from a shared ring buffer into TransferAnalysis and passes the averaged
 * result to the plot and its view model. handle_new_data cuts hop-spaced frames of fft_size
 * samples, starting at m_old_index, and hands them to the analysis. On each display tick,
 * canvasUpdate first collects any finished delay search, may start a tracking search, then
 * computes, draws and writes the status line. Each setting declared through ViewSettings applies
 * its value straight into the analysis or the plot. The menu actions and the view model's request
 * signals both lead to the same slots. Delay searches run on TransferDelayWorker, and m_asked
 * separates searches the user asked for from tracking ones, so only the former report in m_notice.
 */
#include "views/transfer/transferfunctionwidget.h"

#include <spdlog/logger.h>
#include <QAction>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/log.h"
#include "views/common/viewsettings.h"
#include "views/transfer/transferfunctionplotwidget.h"
#include "views/transfer/transferfunctionviewmodel.h"

namespace veltrane::views {

namespace {

// Keys under which each setting is declared and later read back by name (m_settings->integer,
// real, flag, set). A read must use the same string as the declaration.
const QString kReferenceKey = QStringLiteral("referenceChannel");
const QString kFftSizeKey = QStringLiteral("fftSize");
const QString kOverlapKey = QStringLiteral("overlap");
const QString kAveragingKey = QStringLiteral("averaging");
const QString kTimeConstantKey = QStringLiteral("timeConstant");
const QString kCountKey = QStringLiteral("averageCount");
const QString kCompensationKey = QStringLiteral("compensationDelay");
const QString kTrackKey = QStringLiteral("trackDelay");
const QString kSmoothingKey = QStringLiteral("smoothing");
const QString kUnwrappedKey = QStringLiteral("phaseUnwrapped");
const QString kThresholdKey = QStringLiteral("coherenceThreshold");
const QString kBlankingKey = QStringLiteral("blanking");
const QString kMagnitudeMinKey = QStringLiteral("magnitudeMin");
const QString kMagnitudeMaxKey = QStringLiteral("magnitudeMax");

// Denominators of the smoothing choices; 0 stands for off. For example, index 3 gives 12, which
// smoothing_for_choice turns into 1/12 ≈ 0.0833 octave.
constexpr int kSmoothingDenominators[] = {0, 48, 24, 12, 6, 3, 1};

// The logger is fetched once, on the first call, and kept in a function-local static.
spdlog::logger& logger() {
    static auto log = logging::get("transfer_function");
    return *log;
}

// Follows the order of the averaging combo box (Exponential, Fixed number of frames, Infinite).
// Index 0 and any out-of-range index fall to Exponential.
TransferAnalysis::Averaging averaging_for_choice(int index) {
    switch (index) {
        case 1:
            return TransferAnalysis::Averaging::Fifo;
        case 2:
            return TransferAnalysis::Averaging::Infinite;
        default:
            return TransferAnalysis::Averaging::Exponential;
    }
}

}  // namespace

// Each step doubles the size, so the five choices run from kMinFftSize to 16 × kMinFftSize, and
// index 2 gives four times kMinFftSize. Indices outside 0 to 4 are clamped, so -1 gives the
// smallest size and 9 the largest.
int TransferFunctionWidget::fft_size_for_choice(int index) {
    return TransferAnalysis::kMinFftSize << std::clamp(index, 0, 4);
}

// The index is clamped to 0 to 6 before the table is read. Index 0 yields 0.0 (off), and any other
// index yields 1/d; index 5, for example, gives 1/3 octave.
double TransferFunctionWidget::smoothing_for_choice(int index) {
    const int d = kSmoothingDenominators[std::clamp(index, 0, 6)];
    return d == 0 ? 0.0 : 1.0 / d;
}

TransferFunctionWidget::TransferFunctionWidget(QObject* parent)
    : docks::AudioWidget(parent),
      m_plot(new TransferFunctionPlotWidget(this)),
      m_settings(new ViewSettings(QStringLiteral("Transfer function settings"),
                                  logging::get("transfer_function"), this)),
      m_reset_action(new QAction(QStringLiteral("Reset"), this)),
      m_find_action(new QAction(QStringLiteral("Find delay"), this)),
      m_store_action(new QAction(QStringLiteral("Store trace"), this)),
      m_clear_action(new QAction(QStringLiteral("Clear stored trace"), this)) {
    // The menu actions and the QML buttons (through the view model's signals below) reach the same
    // slots, so both behave alike.
    connect(m_reset_action, &QAction::triggered, this, &TransferFunctionWidget::reset);
    connect(m_find_action, &QAction::triggered, this, &TransferFunctionWidget::find_delay);
    connect(m_store_action, &QAction::triggered, this, &TransferFunctionWidget::store_trace);
    connect(m_clear_action, &QAction::triggered, this, &TransferFunctionWidget::clear_stored_trace);
    TransferFunctionViewModel* vm = m_plot->view_model();
    connect(vm, &TransferFunctionViewModel::reset_requested, this, &TransferFunctionWidget::reset);
    connect(vm, &TransferFunctionViewModel::find_delay_requested, this, &TransferFunctionWidget::find_delay);
    connect(vm, &TransferFunctionViewModel::store_requested, this, &TransferFunctionWidget::store_trace);
    connect(vm, &TransferFunctionViewModel::clear_requested, this,
            &TransferFunctionWidget::clear_stored_trace);
    // These values match the defaults of the two magnitude settings declared below.
    m_plot->set_magnitude_range(-30.0, 30.0);
    // Disables "Clear stored trace" until the plot holds a stored trace.
    stored_changed();
    // Runs last because the apply lambdas use m_plot and m_analysis, and add_actions needs the
    // four actions created above.
    declare_settings();
}

TransferFunctionWidget::~TransferFunctionWidget() = default;

void TransferFunctionWidget::declare_settings() {
    // The combo box labels are built with the same fft_size_for_choice that applies a choice, so
    // the label and the size applied always agree.
    QStringList sizes;
    for (int i = 0; i < 5; ++i)
        sizes << QString::number(fft_size_for_choice(i));
    // Each applies lambda pushes its value into the analysis or the plot. The compensation is
    // entered in ms and divided by 1000 because the analysis takes seconds; 2.5 ms becomes 0.0025
    // s. Toggling tracking sets m_since_tracking to kTrackingInterval, so canvasUpdate's interval
    // test passes at once.
    m_settings->declare({
        Setting::choice(kReferenceKey, QStringLiteral("Reference (into the system):"),
                        QStringLiteral("comboBox_reference"),
                        {QStringLiteral("Channel 1"), QStringLiteral("Channel 2")}, 0)
            .applies([this](int channel) { m_analysis.set_reference_channel(channel); }),
        Setting::choice(kFftSizeKey, QStringLiteral("FFT Size:"), QStringLiteral("comboBox_fftsize"), sizes,
                        kDefaultFftSizeIndex)
            .applies([this](int index) { apply_fft_size(fft_size_for_choice(index)); }),
        Setting::choice(kOverlapKey, QStringLiteral("Overlap:"), QStringLiteral("comboBox_overlap"),
                        {QStringLiteral("50 %"), QStringLiteral("75 %")}, kDefaultOverlapIndex)
            .applies([this](int index) {
                // keep_enough_history sizes the ring buffer with hop(), so it runs again after the
                // overlap is set.
                m_analysis.set_overlap(index == 0 ? 0.5 : 0.75);
                keep_enough_history();
            }),
        Setting::choice(kAveragingKey, QStringLiteral("Averaging:"), QStringLiteral("comboBox_averaging"),
                        {QStringLiteral("Exponential"), QStringLiteral("Fixed number of frames"),
                         QStringLiteral("Infinite (until reset)")},
                        0)
            .applies([this](int) { apply_averaging(); }),
        Setting::real(kTimeConstantKey, QStringLiteral("Time constant (exponential):"),
                      QStringLiteral("spinBox_timeconstant"), 0.1, 60.0,
                      TransferAnalysis::kDefaultTimeConstant, 1, QStringLiteral(" s"), 0.5)
            .applies([this](double s) { m_analysis.set_time_constant(s); }),
        Setting::integer(kCountKey, QStringLiteral("Frames (fixed number):"), QStringLiteral("spinBox_count"),
                         TransferAnalysis::kMinCount, TransferAnalysis::kMaxCount,
                         TransferAnalysis::kDefaultCount, QString())
            .when_done()
            .applies([this](int count) { m_analysis.set_count(count); }),
        Setting::real(kCompensationKey, QStringLiteral("Delay compensation:"),
                      QStringLiteral("spinBox_compensation"), -kMaxCompensationMs, kMaxCompensationMs, 0.0, 4,
                      QStringLiteral(" ms"), 0.1)
            .when_done()
            .applies([this](double ms) { m_analysis.set_compensation(ms / 1000.0); }),
        Setting::flag(kTrackKey, QStringLiteral("Track the delay continuously:"),
                      QStringLiteral("trackDelay"), false)
            .applies([this](bool) { m_since_tracking = kTrackingInterval; }),
        Setting::choice(kSmoothingKey, QStringLiteral("Smoothing:"), QStringLiteral("comboBox_smoothing"),
                        {QStringLiteral("Off"), QStringLiteral("1/48 octave"), QStringLiteral("1/24 octave"),
                         QStringLiteral("1/12 octave"), QStringLiteral("1/6 octave"),
                         QStringLiteral("1/3 octave"), QStringLiteral("1/1 octave")},
                        0)
            .applies([this](int index) { m_analysis.set_smoothing(smoothing_for_choice(index)); }),
        Setting::flag(kUnwrappedKey, QStringLiteral("Unwrapped phase:"), QStringLiteral("phaseUnwrapped"),
                      false)
            .applies([this](bool unwrapped) {
                // The analysis and the plot are both told, so they keep the same phase mode.
                m_analysis.set_unwrapped(unwrapped);
                m_plot->set_unwrapped(unwrapped);
            }),
        Setting::real(kThresholdKey, QStringLiteral("Coherence threshold:"),
                      QStringLiteral("spinBox_threshold"), 0.0, 1.0, kDefaultThreshold, 2, QString(), 0.05)
            .applies([this](double threshold) { m_plot->set_threshold(threshold); }),
        Setting::choice(kBlankingKey, QStringLiteral("Below the threshold:"),
                        QStringLiteral("comboBox_blanking"),
                        {QStringLiteral("Dimmed"), QStringLiteral("Hidden")}, 0)
            .applies([this](int index) {
                // Index 0 selects Dimmed; any other index selects Hidden.
                m_plot->set_blanking(index == 0 ? TransferFunctionPlotWidget::Blanking::Dimmed
                                                : TransferFunctionPlotWidget::Blanking::Hidden);
            }),
        Setting::db(kMagnitudeMinKey, QStringLiteral("Magnitude min:"), QStringLiteral("spinBox_magmin"), -30)
            .applies([this](int) {
                // Both keys are read back, so changing either bound resends the full range.
                m_plot->set_magnitude_range(m_settings->integer(kMagnitudeMinKey),
                                            m_settings->integer(kMagnitudeMaxKey));
            }),
        Setting::db(kMagnitudeMaxKey, QStringLiteral("Magnitude max:"), QStringLiteral("spinBox_magmax"), 30)
            .applies([this](int) {
                m_plot->set_magnitude_range(m_settings->integer(kMagnitudeMinKey),
                                            m_settings->integer(kMagnitudeMaxKey));
            }),
    });
    // Puts the four measurement actions into the settings dialog too.
    m_settings->add_actions(QStringLiteral("Measurement:"), QStringLiteral("measurement"), actions());
}

QList<QAction*> TransferFunctionWidget::actions() const {
    return {m_reset_action, m_find_action, m_store_action, m_clear_action};
}

QDialog* TransferFunctionWidget::settings_dialog() const {
    // qobject_cast yields nullptr when the parent is not a QWidget, in which case the dialog gets
    // no parent.
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

// Returns the same object as transfer_view_model, typed for the AudioWidget interface.
QObject* TransferFunctionWidget::view_model() {
    return m_plot->view_model();
}

TransferFunctionViewModel* TransferFunctionWidget::transfer_view_model() const {
    return m_plot->view_model();
}

QString TransferFunctionWidget::qml_file_name() const {
    return m_plot->qml_file_name();
}

double TransferFunctionWidget::compensation_ms() const {
    // Read from the setting rather than the analysis, so a delay found by take_delay (which writes
    // the setting) shows up here.
    return m_settings->real(kCompensationKey);
}

void TransferFunctionWidget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    // Analysis starts at the buffer's current offset, so only data written after this call is
    // framed. Without a buffer the index is 0, and handle_new_data returns early.
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
    keep_enough_history();
}

// For example, with fft_size 16384 and hop 4096 this asks for 20480 + FRAMES_PER_BUFFER samples,
// unless kDelaySearchLength is larger.
void TransferFunctionWidget::keep_enough_history() {
    // A frame reaches back a hop and a block before the newest; Find delay
    // reads its own stretch. Grown up front: growing drops the oldest frames.
    if (m_buffer)
        m_buffer->ringbuffer.grow_if_needed(
            std::max<std::int64_t>(m_analysis.fft_size() + m_analysis.hop() + FRAMES_PER_BUFFER,
                                   static_cast<std::int64_t>(TransferAnalysis::kDelaySearchLength)));
}

void TransferFunctionWidget::saveState(SettingsStore& settings) {
    // The stored trace is saved alongside the settings.
    m_settings->save(settings);
    m_plot->save_stored(settings);
}

void TransferFunctionWidget::restoreState(const SettingsStore& settings) {
    // Settings go first. A changed FFT size clears the stored trace in apply_fft_size, so the
    // stored trace is restored only afterwards, with the analysis's current frequencies and size.
    m_settings->restore(settings);
    m_plot->restore_stored(settings, m_analysis.result().frequency_hz, m_analysis.fft_size());
    stored_changed();
}

void TransferFunctionWidget::apply_fft_size(int fft_size) {
    // Re-applying the same size keeps the stored trace; only a real change clears it and updates
    // the Clear action.
    if (fft_size != m_analysis.fft_size()) {
        m_plot->clear_stored(QStringLiteral("Stored trace cleared: FFT size changed"));
        stored_changed();
    }
    m_analysis.set_fft_size(fft_size);
    keep_enough_history();
}

void TransferFunctionWidget::apply_averaging() {
    // The averaging mode is read back from the setting rather than taken from the lambda's
    // argument.
    m_analysis.set_averaging(averaging_for_choice(m_settings->integer(kAveragingKey)));
}

void TransferFunctionWidget::reset() {
    m_analysis.reset();
    logger().info("Transfer function averages reset");
}

bool TransferFunctionWidget::start_delay_search() {
    // Returns false with no buffer, with only one channel, or when the buffer yields fewer than
    // two rows. The caller then leaves m_asked and m_notice untouched.
    if (!m_buffer || !m_two_channels)
        return false;
    const BlockView recent = m_buffer->data(static_cast<std::int64_t>(TransferAnalysis::kDelaySearchLength));
    if (recent.rows() < 2)
        return false;
    // The reference is row 0 or 1, and the other row is the measurement; reference 1 pairs with
    // row 0. The current averaged spectra go along with the two rows.
    const auto reference = static_cast<std::size_t>(m_analysis.reference_channel());
    m_delay_worker.submit(recent.row(reference), recent.row(1 - reference), m_analysis.spectra());
    return true;
}

void TransferFunctionWidget::take_delay() {
    // take() returns an empty optional while no result is ready, and nothing changes in that case.
    const std::optional<double> seconds = m_delay_worker.take();
    if (!seconds)
        return;
    // m_asked is cleared on every result, so a later tracking result is not reported as a
    // requested one.
    const bool asked = std::exchange(m_asked, false);
    // A non-finite delay leaves the compensation unchanged. Only a requested search says so in the
    // status line.
    if (!std::isfinite(*seconds)) {
        if (asked) {
            m_notice = QStringLiteral("No delay found: a channel is silent");
            logger().info("Find delay: no delay found, a channel is silent");
        }
        return;
    }
    // The value is converted to ms and clamped to ±kMaxCompensationMs; 3.1 s becomes 2000 ms.
    // Setting it goes through the compensation setting's apply lambda into the analysis.
    m_settings->set(kCompensationKey, std::clamp(*seconds * 1000.0, -kMaxCompensationMs, kMaxCompensationMs));
    if (asked) {
        m_notice.clear();
        logger().info("Find delay: {:.4f} ms", compensation_ms());
    }
}

bool TransferFunctionWidget::wait_for_delay(double timeout_seconds) {
    // Any result is taken even after a timeout, but the return value still reports whether the
    // worker went idle.
    const bool done = m_delay_worker.wait_idle(timeout_seconds);
    take_delay();
    return done;
}

void TransferFunctionWidget::find_delay() {
    // m_notice reaches the screen only through canvasUpdate's status line.
    if (!m_two_channels) {
        m_notice = QStringLiteral("Find delay needs two channels");
        return;
    }
    if (start_delay_search()) {
        m_asked = true;
        m_notice = QStringLiteral("Finding the delay…");
    }
}

void TransferFunctionWidget::store_trace() {
    // Right after a change of FFT size the screen still shows the old bins.
    if (m_plot->shown_bins() != m_analysis.bins())
        return;
    m_plot->store(m_analysis.fft_size());
    stored_changed();
}

void TransferFunctionWidget::clear_stored_trace() {
    m_plot->clear_stored();
    stored_changed();
}

void TransferFunctionWidget::stored_changed() {
    // The Clear action is enabled exactly when the plot has a stored trace.
    m_clear_action->setEnabled(m_plot->has_stored());
}

std::string TransferFunctionWidget::export_csv() const {
    return m_plot->export_csv();
}

docks::ExportInfo TransferFunctionWidget::export_info() const {
    // The channel index is 0-based, but the export counts from 1. Reference 0 exports as reference
    // 1 and measurement 2; reference 1 as reference 2 and measurement 1.
    const int reference = m_analysis.reference_channel();
    QString averaging;
    switch (m_analysis.averaging()) {
        case TransferAnalysis::Averaging::Exponential:
            averaging = QStringLiteral("exponential, time constant %1 s").arg(m_analysis.time_constant());
            break;
        case TransferAnalysis::Averaging::Fifo:
            averaging = QStringLiteral("the last %1 frames").arg(m_analysis.count());
            break;
        case TransferAnalysis::Averaging::Infinite:
            averaging = QStringLiteral("every frame since the last reset");
            break;
    }
    // The octave fraction is turned back into its denominator with lround(1/smoothing), so 1/12
    // exports as "1/12 octave".
    const double smoothing = m_analysis.smoothing();
    // The frequency resolution is the sampling rate over the FFT size; 48000 Hz over 16384 points
    // would give about 2.93 Hz.
    docks::ExportInfo info{
        {QStringLiteral("view"), QStringLiteral("Transfer Function")},
        {QStringLiteral("reference_channel"), reference + 1},
        {QStringLiteral("measurement_channel"), 2 - reference},
        {QStringLiteral("estimator"), QStringLiteral("H1 = Gxy / Gxx, the averaged cross spectrum over the "
                                                     "reference's averaged auto spectrum")},
        {QStringLiteral("magnitude_db"), QStringLiteral("20 log10 |H1|")},
        {QStringLiteral("phase_deg"),
         m_analysis.unwrapped() ? QStringLiteral("arg H1, unwrapped from the lowest bin up; positive: "
                                                 "the measurement leads the reference")
                                : QStringLiteral("arg H1 within -180 ... 180; positive: the measurement "
                                                 "leads the reference")},
        {QStringLiteral("coherence"), QStringLiteral("|Gxy|^2 / (Gxx Gyy), 0 ... 1")},
        {QStringLiteral("missing_values"), QStringLiteral("empty where the reference has no power")},
        {QStringLiteral("fft_size"), m_analysis.fft_size()},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step"), static_cast<double>(m_analysis.hop())},
        {QStringLiteral("averaging"), averaging},
        {QStringLiteral("frames_averaged"), static_cast<double>(m_analysis.frames())},
        {QStringLiteral("compensation_delay_ms"), compensation_ms()},
        {QStringLiteral("smoothing"), smoothing > 0.0
                                          ? QStringLiteral("1/%1 octave, of the averaged spectra")
                                                .arg(static_cast<int>(std::lround(1.0 / smoothing)))
                                          : QStringLiteral("none")},
        {QStringLiteral("frequency_resolution_hz"),
         static_cast<double>(SAMPLING_RATE) / m_analysis.fft_size()},
    };
    // The "stored" entry appears only while a stored trace exists.
    if (m_plot->has_stored())
        info.emplace_back(QStringLiteral("stored"), QStringLiteral("the stored trace, as drawn when stored"));
    return info;
}

void TransferFunctionWidget::pause() {
    m_plot->pause();
}

void TransferFunctionWidget::restart() {
    m_plot->restart();
}

void TransferFunctionWidget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void TransferFunctionWidget::handle_new_data(const Array2D& block) {
    // Updated before the buffer check, so canvasUpdate can show the one-channel hint even without
    // a buffer.
    m_two_channels = block.rows() >= 2;
    if (!m_buffer)
        return;
    const std::int64_t index = m_buffer->ringbuffer.offset();
    const std::int64_t available = index - m_old_index;
    // A smaller offset than last time means the ring buffer was restarted. The read position jumps
    // to the new offset and no frame is cut from this call.
    if (available < 0) {
        // The history started again.
        m_old_index = index;
        return;
    }
    // Counts samples (block columns) toward the next tracking search.
    m_since_tracking += static_cast<std::int64_t>(block.cols());
    const std::int64_t hop = m_analysis.hop();
    // Integer division leaves the remainder for the next call. With 10000 new samples and hop
    // 4096, two frames are cut, m_old_index advances 8192, and 1808 samples wait.
    const std::int64_t frames = available / hop;
    if (frames == 0)
        return;
    // The vector is reused each call; each view holds fft_size samples starting at the current
    // read position.
    m_frames.clear();
    for (std::int64_t i = 0; i < frames; ++i) {
        m_frames.push_back(m_buffer->data_indexed(m_old_index, m_analysis.fft_size()));
        m_old_index += hop;
    }
    // With one channel the frames are still consumed, so switching to two channels does not replay
    // a backlog.
    if (m_two_channels)
        m_analysis.process(m_frames);
}

void TransferFunctionWidget::canvasUpdate() {
    TransferFunctionViewModel* vm = m_plot->view_model();
    // With one channel, the hint replaces the status and no delay or analysis work runs.
    if (!m_two_channels) {
        vm->set_channel_info(QStringLiteral(
            "Transfer function only works\nwith two channels.\nSelect two-channels mode\nin the "
            "setup window."));
        vm->set_status(QString());
        return;
    }
    vm->set_channel_info(QString());
    // Runs before compute, so a compensation found since the last tick is in effect for this
    // tick's result.
    take_delay();
    // Tracking starts a search only when it is on, at least kTrackingInterval samples have
    // arrived, the analysis has frames, and the worker is idle. The counter resets even if
    // start_delay_search then fails, so the next try waits a full interval.
    if (m_settings->flag(kTrackKey) && m_since_tracking >= kTrackingInterval && m_analysis.frames() > 0 &&
        !m_delay_worker.busy()) {
        m_since_tracking = 0;
        start_delay_search();
    }
    // The plot is updated only when compute reports a result.
    if (m_analysis.compute())
        m_plot->set_data(m_analysis.result());
    // The status line reads, for example, "Delay compensation 1.2500 ms (tracking)   40 frames
    // averaged   Finding the delay…". A notice stays until take_delay clears it or another
    // replaces it.
    QString status = QStringLiteral("Delay compensation %1 ms").arg(compensation_ms(), 0, 'f', 4);
    if (m_settings->flag(kTrackKey))
        status += QStringLiteral(" (tracking)");
    status += QStringLiteral("   %1 frames averaged").arg(m_analysis.frames());
    if (!m_notice.isEmpty())
        status += QStringLiteral("   ") + m_notice;
    vm->set_status(status);
}

}  // namespace veltrane::views
