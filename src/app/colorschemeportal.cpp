/*
 * Tracks the desktop's light or dark preference through the portal's Settings interface over
 * D-Bus. The constructor subscribes to SettingChanged and sends an asynchronous Read. Its reply, a
 * read error, or a missing bus all end in read_finished, which is delivered from the event loop in
 * every case. Every value passes through is_light and then set_light, which emits light_changed
 * only when the value changes. m_light starts false, so a dark or absent answer emits nothing.
 */
#include "app/colorschemeportal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "core/log.h"

namespace veltrane::app {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr uint kPreferLight = 2;
}  // namespace

ColorSchemePortal::ColorSchemePortal(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) {
        logging::get("veltrane")->info("No session bus: the desktop's colour scheme reads as dark");
        // Queued, so read_finished arrives after the constructor returns, as it does on the
        // asynchronous path, and the caller has time to connect to it.
        QMetaObject::invokeMethod(this, &ColorSchemePortal::read_finished, Qt::QueuedConnection);
        return;
    }
    // Subscribed before Read is sent, so a change made while the read is pending is still
    // delivered. The string SLOT form is how QDBusConnection::connect names its receiver.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(setting_changed(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // The watcher is the sender of the signal being handled, so it is deleted later rather
        // than at once.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            logging::get("veltrane")
                ->info("The desktop's colour scheme cannot be read ({}): dark",
                       reply.error().message().toStdString());
        else
            set_light(is_light(reply.value().variant()));
        // Emitted after an error as well as after a value, so a waiter always gets its signal.
        emit read_finished();
    });
}

bool ColorSchemePortal::is_light(const QVariant& value) {
    QVariant v = value;
    // Read answers a variant in a variant; a bound on the unwrapping keeps a
    // strange answer from looping.
    for (int depth = 0; depth < 4 && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    // A number, as the portal defines it; text or anything else is no
    // preference.
    switch (v.userType()) {
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::LongLong:
            // Widened to long long, so every listed integer width compares the same way. Only 2
            // counts as light; 0, 1, other numbers, and non-integer types such as double or string
            // read as dark.
            return v.toLongLong() == kPreferLight;
        default:
            return false;
    }
}

void ColorSchemePortal::setting_changed(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == kGroup && key == kKey)
        set_light(is_light(value.variant()));
}

void ColorSchemePortal::set_light(bool light) {
    // A repeated SettingChanged with the same value produces no signal.
    if (light == m_light)
        return;
    m_light = light;
    emit light_changed(m_light);
}

}  // namespace veltrane::app
