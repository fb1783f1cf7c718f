#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "docks/audiowidget.h"
#include "views/common/viewsettings.h"
#include "views/longlevels/longlevelsanalysis.h"
#include "views/longlevels/minmaxenvelope.h"

namespace veltrane::plotting {
class Curve;
class Scope_Data;
}  // namespace veltrane::plotting

namespace veltrane::views {

class CalibratedAxis;

// RMS level of the first input channel over minutes (LongLevelsAnalysis),
// drawn over the chosen duration, newest at the right.
// Thread contract: GUI thread only.
class LongLevelWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_LEVEL_MIN = -70;
    static constexpr int DEFAULT_LEVEL_MAX = -20;
    static constexpr int DEFAULT_MAXTIME = LongLevelsAnalysis::kDefaultDuration;
    static constexpr int DEFAULT_RESPONSE_TIME = LongLevelsAnalysis::kDefaultResponseTime;
    static constexpr int kMinResponseTime = LongLevelsAnalysis::kMinResponseTime;
    static constexpr int kMaxResponseTime = LongLevelsAnalysis::kMaxResponseTime;
    static constexpr int kMinDuration = LongLevelsAnalysis::kMinDuration;
    static constexpr int kMaxDuration = LongLevelsAnalysis::kMaxDuration;

    explicit LongLevelWidget(QObject* parent);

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
    int length_seconds() const { return m_analysis.duration(); }
    std::int64_t length_samples() const { return m_analysis.length(); }
    int response_time() const { return m_analysis.response_time(); }
    int Ndec() const { return m_analysis.Ndec(); }
    double subsampled_sampling_rate() const { return m_analysis.value_rate(); }
    std::int64_t old_index() const { return m_old_index; }
    // Level values measured so far, and the `count` newest of them (dB,
    // oldest first; no more than were measured and kept).
    std::int64_t level_count() const { return m_analysis.count(); }
    std::vector<double> latest_levels(std::int64_t count) const;
    const LongLevelsAnalysis& analysis() const { return m_analysis; }
    ViewSettings& settings() { return *m_settings; }
    // Built on first use, as a child window of the widget's parent.
    QDialog* settings_dialog();

    // Rebuilds the curve from the level history: on the display tick after
    // new level values, and at once on every settings change.
    void update_curve();

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

private:
    // What a change of each setting does.
    void set_level_min(int value);
    void set_level_max(int value);
    void set_response_time(int value);
    void set_duration(int value);

    // The level range drawn: the lower and the higher of level_min and
    // level_max, or 1 dB around them when they are equal.
    std::pair<double, double> shown_range() const;
    void apply_level_range();
    void keep_enough_history();

    audio::AudioBuffer* m_buffer = nullptr;
    plotting::Scope_Data* m_view_model;  // a child: lives as long as the widget
    CalibratedAxis* m_level_axis = nullptr;
    plotting::Curve* m_curve = nullptr;
    ViewSettings* m_settings = nullptr;  // a child: lives as long as the widget

    int m_level_min = DEFAULT_LEVEL_MIN;
    int m_level_max = DEFAULT_LEVEL_MAX;

    LongLevelsAnalysis m_analysis;
    std::vector<MinMaxEnvelope::Point> m_points;
    // The curve's arrays of the frame before, refilled for the next one.
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::int64_t m_old_index = 0;
    bool m_curve_stale = false;
};

}  // namespace veltrane::views
