#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/ringbuffer.h"
#include "docks/audiowidget.h"
#include "views/longlevels/longlevelssettingsdialog.h"
#include "views/longlevels/minmaxenvelope.h"
#include "views/longlevels/subsampler.h"

namespace veltrane::plotting {
class Curve;
class Scope_Data;
}  // namespace veltrane::plotting

namespace veltrane::views {

class LongLevels_Settings_Dialog;

// RMS level of the first input channel over minutes: the squared signal is
// sub-sampled by 2^Ndec through Gaussian stages (Ndec follows from the
// response time), smoothed by a 41-tap Gaussian, kept as one dB value per
// 2^Ndec frames and drawn over the chosen duration, newest at the right.
// Thread contract: GUI thread only.
class LongLevelWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_LEVEL_MIN = -70;
    static constexpr int DEFAULT_LEVEL_MAX = -20;
    static constexpr int DEFAULT_MAXTIME = 600;
    static constexpr int DEFAULT_RESPONSE_TIME = 20;
    // The dialog's ranges; the slots hold their arguments within them.
    static constexpr int kMinResponseTime = 1;
    static constexpr int kMaxResponseTime = 20;
    static constexpr int kMinDuration = 5;
    static constexpr int kMaxDuration = 3600;
    // Buckets of the drawn envelope: at least one per pixel column of any
    // plot up to this width, at most two points each.
    static constexpr std::int64_t kColumns = 2048;

    explicit LongLevelWidget(QObject* parent);
    ~LongLevelWidget() override;

    QObject* view_model() override;
    plotting::Scope_Data* scope_data() const { return m_view_model; }
    plotting::Curve* curve() const { return m_curve; }
    QString qml_file_name() const override { return QStringLiteral("Scope.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // time_s,level_db: the values of the shown duration, oldest first, in
    // seconds before the newest (whose row reads 0).
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    int level_min() const { return m_level_min; }
    int level_max() const { return m_level_max; }
    int length_seconds() const { return m_length_seconds; }
    std::int64_t length_samples() const { return m_length_samples; }
    int response_time() const { return m_response_time; }
    int Ndec() const { return m_subsampler.Ndec(); }
    double subsampled_sampling_rate() const { return m_subsampled_sampling_rate; }
    std::int64_t old_index() const { return m_old_index; }
    // Level values measured so far, and the `count` newest of them (dB,
    // oldest first; no more than were measured and kept).
    std::int64_t level_count() const { return m_levels.offset(); }
    std::vector<double> latest_levels(std::int64_t count);
    LongLevels_Settings_Dialog* settings_dialog() const { return m_settings_dialog; }

    // Rebuilds the curve from the level history: on the display tick after
    // new level values, and at once on every settings change.
    void update_curve();

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;
    void setmin(int value);
    void setmax(int value);
    void setresptime(int value);
    void setduration(int value);

private:
    // The level range drawn: the lower and the higher of level_min and
    // level_max, or 1 dB around them when they are equal.
    std::pair<double, double> shown_range() const;
    void apply_level_range();
    void reset_envelope();
    void keep_enough_history();
    std::int64_t retained_levels() const;

    audio::AudioBuffer* m_buffer = nullptr;
    plotting::Scope_Data* m_view_model;  // a child: lives as long as the widget
    plotting::Curve* m_curve = nullptr;
    QPointer<LongLevels_Settings_Dialog> m_settings_dialog;

    int m_level_min = DEFAULT_LEVEL_MIN;
    int m_level_max = DEFAULT_LEVEL_MAX;
    int m_length_seconds = 0;
    std::int64_t m_length_samples = 0;
    int m_response_time = DEFAULT_RESPONSE_TIME;
    double m_subsampled_sampling_rate = 1.0;

    Subsampler m_subsampler;
    std::vector<double> m_b;
    std::vector<double> m_a;
    std::vector<double> m_zf;
    std::vector<double> m_squares;  // 2^Ndec frames, reused for every level value

    audio::RingBuffer m_levels;  // one dB value per level instant
    MinMaxEnvelope m_envelope;
    std::vector<MinMaxEnvelope::Point> m_points;
    // The curve's arrays of the frame before, refilled for the next one.
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::int64_t m_old_index = 0;
    bool m_curve_stale = false;
};

}  // namespace veltrane::views
