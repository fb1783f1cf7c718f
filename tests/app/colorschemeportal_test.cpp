// The desktop's colour-scheme preference through a private session bus, with
// a stand-in for the desktop portal's settings.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <memory>

#include "app/colorschemeportal.h"

using veltrane::app::ColorSchemePortal;

namespace {

// Name, object path and interface under which the fake portal is offered on the private bus and
// from which its change signals are sent.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Answers Read as the portal does: the value in a variant in a variant.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Any valid value is returned as the setting, whatever its type, so that the watcher's
    // handling of unexpected types can be tested.
    QVariant scheme;  // invalid: the setting is unknown

public slots:
    // The QDBusMessage parameter lets the slot answer by itself. setDelayedReply(true) stops Qt
    // from also sending the empty return value, so the client gets only the NotFound error. A
    // found value is wrapped twice: the outer variant is the reply type and the inner variant
    // holds the setting.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
        if (group != "org.freedesktop.appearance" || key != "color-scheme" || !scheme.isValid()) {
            message.setDelayedReply(true);
            m_bus->send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

public:
    void set_bus(QDBusConnection* bus) { m_bus = bus; }
    // Broadcasts SettingChanged from the portal's path with group, key and the value wrapped in a
    // variant; the watcher must filter by group and key itself.
    void change(const QString& group, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus->send(signal);
    }

private:
    QDBusConnection* m_bus = nullptr;
};

class ColorSchemePortalTest : public ::testing::Test {
protected:
    // Starts a private session bus. --print-address=1 writes its address to stdout, and the first
    // line is taken. Two separately named connections make the portal and the watcher distinct
    // peers on that bus.
    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "portal-service"));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "portal-client"));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(client->isConnected());
        portal.set_bus(service.get());
    }
    // Connections are released and disconnected by name before the daemon is killed, so the next
    // test can reuse the same connection names.
    void TearDown() override {
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus("portal-service");
        QDBusConnection::disconnectFromBus("portal-client");
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    // Until this is called nobody owns the portal's name, which is the "nobody answers" case.
    void offer() {
        ASSERT_TRUE(service->registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(kService));
    }
    // The portal's first answer, as the watcher has it.
    std::unique_ptr<ColorSchemePortal> read() {
        // A new watcher is made on the client connection each time, and its first read is awaited.
        // EXPECT rather than ASSERT lets a timeout still return the watcher.
        auto watcher = std::make_unique<ColorSchemePortal>(*client);
        QSignalSpy finished(watcher.get(), &ColorSchemePortal::read_finished);
        EXPECT_TRUE(finished.wait(5000));
        return watcher;
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> service, client;
    FakePortal portal;
};

}  // namespace

TEST_F(ColorSchemePortalTest, ReadsThePreferenceDarkUnlessLightIsAsked) {
    offer();
    // 0 no preference, 1 dark, 2 light; a value of another type is none.
    for (auto [value, light] :
         {std::pair<QVariant, bool>{0u, false}, {1u, false}, {2u, true}, {"2", false}}) {
        // The values are unsigned integers 0, 1 and 2, and the string "2". Only unsigned 2 should
        // give light.
        portal.scheme = value;
        EXPECT_EQ(read()->light(), light) << value.toString().toStdString();
    }
}

TEST_F(ColorSchemePortalTest, WithoutPortalOrSettingItIsDark) {
    EXPECT_FALSE(read()->light());  // nobody answers
    offer();
    EXPECT_FALSE(read()->light());  // the setting is unknown
}

TEST_F(ColorSchemePortalTest, FollowsTheDesktopLive) {
    offer();
    portal.scheme = 1u;
    auto watcher = read();
    QSignalSpy changed(watcher.get(), &ColorSchemePortal::light_changed);
    // A change to another key comes first; afterwards exactly one light_changed is expected, and
    // light follows the color-scheme value.
    portal.change("org.freedesktop.appearance", "accent-color", 2u);  // another setting
    portal.change("org.freedesktop.appearance", "color-scheme", 2u);
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(watcher->light());
    portal.change("org.freedesktop.appearance", "color-scheme", 0u);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(watcher->light());
}

#include "colorschemeportal_test.moc"
