#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusVariant;

namespace veltrane::app {

// The desktop's light or dark preference, from the desktop portal's
// settings ("org.freedesktop.appearance" "color-scheme") over D-Bus, kept
// up to date by its SettingChanged signal. Dark when there is no portal,
// no such setting, or no preference. Nothing blocks: the first answer
// arrives later.
// Thread contract: GUI thread only.
class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemePortal(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    bool light() const { return m_light; }

    // The portal's value (0 no preference, 1 dark, 2 light), possibly
    // wrapped in variants as older portals answer Read: whether it asks
    // for light.
    static bool is_light(const QVariant& value);

signals:
    void light_changed(bool light);
    // The first answer (or the failure to get one) has come.
    void read_finished();

private slots:
    void setting_changed(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set_light(bool light);

    QDBusConnection m_bus;
    bool m_light = false;
};

}  // namespace veltrane::app
