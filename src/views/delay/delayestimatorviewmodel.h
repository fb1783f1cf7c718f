#pragma once

#include <QObject>
#include <QString>

namespace veltrane::views {

// The texts of the delay estimator's view, each empty until the first
// display tick. `delay` holds both lines of the read-out; `delay_value` and
// `distance_value` are its two numbers alone, for a read-out that sets the
// units apart. `status` says "computing…" while a long estimate runs (the
// other texts keep the previous one meanwhile), or why a range was refused.
// `speed` is the speed of sound the distance uses, with its temperature
// ("343.2 m/s at 20 °C"). GUI thread only.
class Delay_Estimator_View_Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QString correlation READ correlation WRITE setCorrelation NOTIFY correlationChanged)
    Q_PROPERTY(QString polarity READ polarity WRITE setPolarity NOTIFY polarityChanged)
    Q_PROPERTY(QString channel_info READ channel_info WRITE setChannel_info NOTIFY channelInfoChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString delay_value READ delay_value WRITE setDelay_value NOTIFY delayValueChanged)
    Q_PROPERTY(QString distance_value READ distance_value WRITE setDistance_value NOTIFY distanceValueChanged)
    Q_PROPERTY(QString speed READ speed WRITE setSpeed NOTIFY speedChanged)

public:
    explicit Delay_Estimator_View_Model(QObject* parent = nullptr) : QObject(parent) {}

    QString delay() const { return m_delay; }
    QString correlation() const { return m_correlation; }
    QString polarity() const { return m_polarity; }
    QString channel_info() const { return m_channel_info; }
    QString status() const { return m_status; }
    QString delay_value() const { return m_delay_value; }
    QString distance_value() const { return m_distance_value; }
    QString speed() const { return m_speed; }

    void setDelay(const QString& text);
    void setCorrelation(const QString& text);
    void setPolarity(const QString& text);
    void setChannel_info(const QString& text);
    void setStatus(const QString& text);
    void setDelay_value(const QString& text);
    void setDistance_value(const QString& text);
    void setSpeed(const QString& text);

signals:
    void delayChanged(QString delay);
    void correlationChanged(QString correlation);
    void polarityChanged(QString polarity);
    void channelInfoChanged(QString channel_info);
    void statusChanged(QString status);
    void delayValueChanged(QString delay_value);
    void distanceValueChanged(QString distance_value);
    void speedChanged(QString speed);

private:
    QString m_delay;
    QString m_correlation;
    QString m_polarity;
    QString m_channel_info;
    QString m_status;
    QString m_delay_value;
    QString m_distance_value;
    QString m_speed;
};

}  // namespace veltrane::views
