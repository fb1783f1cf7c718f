#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "docks/audiowidget.h"
#include "views/transfer/transferanalysis.h"
#include "views/transfer/transferdelayworker.h"

class QDialog;

namespace veltrane::views {

class TransferFunctionPlotWidget;
class TransferFunctionViewModel;
class ViewSettings;

// Transfer function from a reference channel (what goes into the system under
// test) to the measurement channel (what comes out of it, the microphone):
// every N-frame window of the shared history that a hop completed goes
// through the analysis (TransferAnalysis), and the averaged result is drawn
// on each display tick. Find delay sets the compensation from the two
// signals; with tracking on, it runs again every second. Needs two input
// channels; with one it says so.
//
// Thread contract: GUI thread only. A frame costs two FFTs of N points (under
// a millisecond at 65536, once per hop), so the analysis stays on the GUI
// thread; a delay search takes longer and runs on a worker, its result
// applied on the next display tick. See bench/transfer_bench.cpp.
class TransferFunctionWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultFftSizeIndex = 2;  // 16384 points
    static constexpr int kDefaultOverlapIndex = 1;  // 75 %
    static constexpr double kDefaultThreshold = 0.5;
    static constexpr double kMaxCompensationMs = 2000.0;
    // Tracking looks for the delay again after this much new signal.
    static constexpr std::int64_t kTrackingInterval = 48000;

    explicit TransferFunctionWidget(QObject* parent);
    ~TransferFunctionWidget() override;

    QObject* view_model() override;
    TransferFunctionViewModel* transfer_view_model() const;
    QString qml_file_name() const override;
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // See TransferFunctionPlotWidget::export_csv.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    // "Reset", "Find delay", "Store trace" and "Clear stored trace".
    QList<QAction*> actions() const override;

    void pause() override;
    void restart() override;

    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;
    TransferFunctionPlotWidget* plot() const { return m_plot; }
    const TransferAnalysis& analysis() const { return m_analysis; }
    bool two_channels() const { return m_two_channels; }
    // The compensation in effect, milliseconds.
    double compensation_ms() const;
    // Blocks until a delay search in flight is done, and takes its result;
    // false on timeout (tests).
    bool wait_for_delay(double timeout_seconds);

    // The sizes and octave fractions the choices stand for.
    static int fft_size_for_choice(int index);
    static double smoothing_for_choice(int index);

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

    // Starts the averages afresh.
    void reset();
    // Measures the delay of the measurement behind the reference from the
    // latest signal and makes it the compensation; says so in the view when
    // there is nothing to measure.
    void find_delay();
    // The trace on screen becomes the stored one (while paused too).
    void store_trace();
    void clear_stored_trace();

private:
    void declare_settings();
    void apply_fft_size(int fft_size);
    void apply_averaging();
    void stored_changed();
    void keep_enough_history();
    // Hands the latest signal and averages to the worker; false when there
    // is nothing to measure.
    bool start_delay_search();
    // A finished search into the compensation.
    void take_delay();

    audio::AudioBuffer* m_buffer = nullptr;
    TransferFunctionPlotWidget* m_plot;  // a child
    ViewSettings* m_settings;            // a child
    TransferAnalysis m_analysis;
    std::int64_t m_old_index = 0;
    std::vector<BlockView> m_frames;
    bool m_two_channels = false;
    std::int64_t m_since_tracking = 0;
    QString m_notice;
    TransferDelayWorker m_delay_worker;
    // The search in flight was asked for (not tracking's).
    bool m_asked = false;

    QAction* m_reset_action;  // children
    QAction* m_find_action;
    QAction* m_store_action;
    QAction* m_clear_action;
};

}  // namespace veltrane::views
