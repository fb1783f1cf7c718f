#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace veltrane::playback {

// What the transport bar of an open audio file shows and asks. The main
// window sets the state; the bar's requests come out as signals.
// Times are seconds into the file.
// Thread contract: GUI thread only.
class FileTransportViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY active_changed)
    Q_PROPERTY(QString file_name READ file_name NOTIFY file_changed)
    Q_PROPERTY(QString file_info READ file_info NOTIFY file_changed)
    Q_PROPERTY(double duration READ duration NOTIFY file_changed)
    Q_PROPERTY(QStringList channel_names READ channel_names NOTIFY file_changed)
    Q_PROPERTY(double position READ position NOTIFY position_changed)
    Q_PROPERTY(bool playing READ playing NOTIFY playing_changed)
    Q_PROPERTY(bool loop READ loop WRITE set_loop NOTIFY loop_changed)
    Q_PROPERTY(bool play_through READ play_through WRITE set_play_through NOTIFY play_through_changed)
    Q_PROPERTY(bool full_speed READ full_speed WRITE set_full_speed NOTIFY full_speed_changed)
    Q_PROPERTY(bool duo READ duo NOTIFY channels_changed)
    Q_PROPERTY(int first_channel READ first_channel WRITE set_first_channel NOTIFY channels_changed)
    Q_PROPERTY(int second_channel READ second_channel WRITE set_second_channel NOTIFY channels_changed)
    Q_PROPERTY(QString message READ message NOTIFY message_changed)
    // Recording the input to a file (whether or not a file is open).
    Q_PROPERTY(bool recording_to_file READ recording_to_file NOTIFY record_changed)
    Q_PROPERTY(QString record_status READ record_status NOTIFY record_changed)
public:
    explicit FileTransportViewModel(QObject* parent = nullptr);

    bool active() const { return m_active; }
    QString file_name() const { return m_fileName; }
    QString file_info() const { return m_fileInfo; }
    double duration() const { return m_duration; }
    QStringList channel_names() const { return m_channelNames; }
    double position() const { return m_position; }
    bool playing() const { return m_playing; }
    bool loop() const { return m_loop; }
    bool play_through() const { return m_playThrough; }
    bool full_speed() const { return m_fullSpeed; }
    bool duo() const { return m_duo; }
    int first_channel() const { return m_first; }
    int second_channel() const { return m_second; }
    QString message() const { return m_message; }
    bool recording_to_file() const { return m_recordingToFile; }
    QString record_status() const { return m_recordStatus; }

    // The main window's side.
    void set_file(const QString& name, const QString& info, double duration, const QStringList& channels);
    void set_active(bool active);
    void set_position(double seconds);
    void set_playing(bool playing);
    void set_channels(bool duo, int first, int second);
    void set_message(const QString& message);
    void set_record(bool recording, const QString& status);

public slots:
    // Called from the view: what the receivers throw goes to the failure
    // handler instead of unwinding through the QML engine.
    void set_loop(bool loop);
    void set_play_through(bool on);
    void set_full_speed(bool on);
    void set_first_channel(int channel);
    void set_second_channel(int channel);
    void toggle_play();
    void seek(double seconds);
    void close_file();
    void open_file();
    void save_history();
    // Starts a recording to a file, or stops the one running.
    void record_to_file();

signals:
    void active_changed(bool active);
    void file_changed();
    void position_changed(double seconds);
    void playing_changed(bool playing);
    void loop_changed(bool loop);
    void play_through_changed(bool on);
    void full_speed_changed(bool on);
    void channels_changed();
    void message_changed(const QString& message);
    void record_changed();
    // Requests of the view.
    void play_toggled();
    void seek_requested(double seconds);
    void channels_requested(int first, int second);
    void close_requested();
    void open_requested();
    void save_history_requested();
    void record_to_file_requested();

private:
    bool m_active = false;
    QString m_fileName;
    QString m_fileInfo;
    double m_duration = 0.0;
    QStringList m_channelNames;
    double m_position = 0.0;
    bool m_playing = false;
    bool m_loop = false;
    bool m_playThrough = true;
    bool m_fullSpeed = false;
    bool m_duo = false;
    int m_first = 0;
    int m_second = 0;
    QString m_message;
    bool m_recordingToFile = false;
    QString m_recordStatus;
};

}  // namespace veltrane::playback
