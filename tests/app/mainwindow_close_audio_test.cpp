// Closing the main window with the pointer resting on each kind of view:
// the settings are saved first, the docks come down in order, no view
// binding reads a model that is gone, and nothing crashes.
#include <gtest/gtest.h>

#include <QCursor>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "docks/widgetregistry.h"
#include "testutil.h"

using veltrane::app::Veltrane;

namespace {

// Qt's messages about faulty bindings while alive.
class QmlFaults {
public:
    QmlFaults() {
        s_current = this;
        m_previous = qInstallMessageHandler(&QmlFaults::handle);
    }
    ~QmlFaults() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (s_current &&
            (text.contains("Error:") || text.contains("Cannot read property") || text.contains("TypeError")))
            s_current->messages << text;
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, text);
    }
    static inline QmlFaults* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A window with one dock of widget `id`, live data on screen and the pointer
// resting on the view, as when a user closes.
std::unique_ptr<Veltrane> open_with_pointer_on(int id) {
    {
        QSettings s("Veltrane", "Veltrane");
        s.setValue("Docks/dockNames", QStringList{"Dock 1"});
        s.setValue("Docks/Dock 1/type", id);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    QQuickView* quick = window->quickView();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(quick));
    EXPECT_EQ(window->dockmanager->docks.size(), 1);
    QQuickItem* view = window->dockmanager->docks.value(0)->audio_widget_qml;
    EXPECT_TRUE(view);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > 24000; }, 10000));
    if (!view)
        return window;

    // Over the middle of the (first) plot, where a view has plots: a view of
    // stacked plots may have only axes at its own centre.
    QQuickItem* target = view->findChild<QQuickItem*>("plotArea");
    if (!target)
        target = view;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    // From a corner first: a move to where the previous window had the
    // pointer would not count as one.
    QTest::mouseMove(quick, QPoint(1, 1));
    QTest::mouseMove(quick, centre.toPoint());
    // A plot reads the values under the pointer.
    if (auto* readout = view->findChild<QQuickItem*>("readoutHorizontal")) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !readout->property("text").toString().isEmpty(); }, 3000))
            << "the pointer is not over the plot";
    }
    QTest::qWait(200);
    return window;
}

void finish_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The pointer is the display's, shared with later tests: put back.
class PointerKept : public veltrane::test::SettingsFixture {
protected:
    void TearDown() override {
        QCursor::setPos(m_pointer);
        SettingsFixture::TearDown();
    }

private:
    QPoint m_pointer = QCursor::pos();
};

class CloseOverAView : public PointerKept, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(CloseOverAView, SavesThenTakesTheDocksDownWithoutAFaultyBinding) {
    const int id = GetParam();
    QmlFaults faults;
    auto window = open_with_pointer_on(id);
    window->close();
    window.reset();
    finish_deletions();
    EXPECT_TRUE(faults.messages.isEmpty()) << faults.messages.join('\n').toStdString();

    // Taking the docks down came after saving them.
    QSettings s("Veltrane", "Veltrane");
    EXPECT_EQ(s.value("Docks/dockNames").toStringList(), QStringList{"Dock 1"});
    EXPECT_EQ(s.value("Docks/Dock 1/type").toInt(), id);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CloseOverAView, ::testing::ValuesIn(veltrane::docks::widgetIds()),
                         [](const auto& info) {
                             QString name = veltrane::docks::getWidgetById(info.param).Name;
                             name.remove(QRegularExpression("[^A-Za-z0-9]"));
                             return name.toStdString();
                         });

class CloseFixture : public PointerKept {};

TEST_F(CloseFixture, AWindowDeletedWithoutACloseTakesItsDocksDownFirstToo) {
    // The event loop can end without a close (a quit from elsewhere).
    QmlFaults faults;
    auto window = open_with_pointer_on(3);
    window.reset();
    finish_deletions();
    EXPECT_TRUE(faults.messages.isEmpty()) << faults.messages.join('\n').toStdString();
    veltrane::audio::AudioBackend::instance().close();
}
