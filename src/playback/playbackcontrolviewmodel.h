#pragma once

#include <QObject>

namespace veltrane::playback {

// What the playback controls of the main view show and set: the capture
// switch, the play switch, the play position and the left end of its range.
// Times are seconds relative to the newest recorded frame (<= 0).
// Thread contract: GUI thread only.
class PlaybackControlViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ get_recording WRITE set_recording NOTIFY recording_changed)
    Q_PROPERTY(bool playing READ get_playing WRITE set_playing NOTIFY playing_changed)
    Q_PROPERTY(double position READ get_position WRITE set_position NOTIFY position_changed)
    Q_PROPERTY(double recording_start_time READ get_recording_start_time WRITE set_recording_start_time NOTIFY
                   recording_start_time_changed)
public:
    explicit PlaybackControlViewModel(QObject* parent = nullptr);

    bool get_recording() const { return m_recording; }
    bool get_playing() const { return m_playing; }
    double get_position() const { return m_position; }
    double get_recording_start_time() const { return m_recording_start_time; }

public slots:
    // Called from the view: what the receivers throw goes to the failure
    // handler instead of unwinding through the QML engine.
    void set_recording(bool recording);
    void set_playing(bool playing);
    // A value that is not finite is ignored.
    void set_position(double position);
    void set_recording_start_time(double time);

signals:
    void recording_changed(bool recording);
    void playing_changed(bool playing);
    void position_changed(double position);
    void recording_start_time_changed(double time);

private:
    bool m_recording = true;
    bool m_playing = false;
    double m_position = 0.0;
    double m_recording_start_time = -0.1;
};

}  // namespace veltrane::playback
