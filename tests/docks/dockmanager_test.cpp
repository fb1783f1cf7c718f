/*
 * Tests DockManager and Dock against a TestDockHost: default docks on first launch, numbering of
 * new docks, closing and reopening with remembered settings, saving and restoring through
 * QSettings, the dock limit, moves, widget selection, failure handling and final teardown. Each
 * widget id gets a FakeWidget factory that records its calls in the global journal, keyed by
 * widget id; journal.fails can make one id throw at a chosen stage or load a bad view. The Docks
 * fixture clears the journal and registers the fakes again before every test. restart_program
 * saves the layout, destroys the host and restores a new one from the same store.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <map>
#include <memory>

#include "audio/audiobuffer.h"
#include "core/error.h"
#include "core/guard.h"
#include "docks/audiowidget.h"
#include "docks/controlbarviewmodel.h"
#include "docks/dock.h"
#include "docks/dockhost.h"
#include "docks/dockmanager.h"
#include "docks/placeholderwidget.h"
#include "docks/qmltypes.h"
#include "docks/tilelayout.h"
#include "docks/widgetregistry.h"
#include "testdockhost.h"
#include "testutil.h"

using namespace veltrane;
using namespace veltrane::docks;

namespace {

// Where a fake widget of an id fails, if it does.
enum class Fails { Nowhere, InConstructor, InRestore, InCleanup, MissingView, FaultyView };

// What every fake widget did, by widget id.
struct Journal {
    // Per-id call counters. std::map creates a missing id with value zero on first access, so
    // tests can read counts for ids that never ran.
    std::map<int, int> created, saved, paused, restarted, cleaned, blocks, repaints;
    // Holds the argument of each settings_called call, in call order.
    std::vector<bool> settingsChecked;
    std::map<int, Fails> fails;
    // The view of each widget as a test points it out, and whether it was
    // still there when the widget was cleaned up.
    std::map<int, QPointer<QObject>> views;
    std::map<int, bool> viewAliveAtCleanup;
    QList<QPointer<QObject>> made;  // every fake widget, dead or alive
    // Assigning a fresh Journal also drops the QPointers held in views and made.
    void clear() { *this = Journal{}; }
};
// Global because the factories build widgets from an id alone and cannot be handed test state.
Journal journal;

// Ids missing from journal.fails behave normally.
Fails fails(int id) {
    const auto it = journal.fails.find(id);
    return it == journal.fails.end() ? Fails::Nowhere : it->second;
}

// A widget with one setting, "gain". Widgets of id 5 have no pause/restart,
// like a widget that does not offer them.
class FakeWidget : public AudioWidget {
public:
    FakeWidget(QObject* parent, int id)
        : AudioWidget(parent), id(id), model(new PlaceholderViewModel(getWidgetById(id).Name, this)) {
        // The throw comes before the counters and the made list are touched, so a widget that
        // fails to build is never recorded as created.
        if (fails(id) == Fails::InConstructor)
            throw Error("cannot build the widget");
        ++journal.created[id];
        journal.made << this;
    }
    QObject* view_model() override { return model; }
    QString qml_file_name() const override {
        switch (fails(id)) {
            case Fails::MissingView:
                return "NoSuchView.qml";
            case Fails::FaultyView:
                // Dock.qml loads, but the widget's view model cannot be set on it, so this path
                // fails after loading instead of while loading.
                return "Dock.qml";  // has no viewModel property to set
            default:
                return "Placeholder.qml";
        }
    }
    void set_buffer(audio::AudioBuffer* b) override { buffer = b; }
    void saveState(SettingsStore& s) override {
        ++journal.saved[id];
        // Only gain is written; it is the one value the tests compare after a switch, close or
        // restart.
        s.setValue("gain", gain);
    }
    void restoreState(const SettingsStore& s) override {
        if (fails(id) == Fails::InRestore)
            throw Error("cannot restore the widget");
        // A missing gain reads as 0.0, which is what a dock restored without that key shows.
        gain = s.value<double>("gain", 0.0);
    }
    void pause() override {
        // Id 5 never counts a pause or restart, so the tests can tell that id apart from the ones
        // that react.
        if (id != 5)
            ++journal.paused[id];
    }
    void restart() override {
        if (id != 5)
            ++journal.restarted[id];
    }
    void cleanup() override {
        ++journal.cleaned[id];
        // Records whether the view a test registered still existed at cleanup, so the order of
        // teardown can be checked.
        if (auto it = journal.views.find(id); it != journal.views.end())
            journal.viewAliveAtCleanup[id] = !it->second.isNull();
        // The cleanup is counted before the throw, so a failing cleanup still shows as run once.
        if (fails(id) == Fails::InCleanup)
            throw Error("cannot clean up the widget");
    }
    void handle_new_data(const Array2D&) override { ++journal.blocks[id]; }
    void canvasUpdate() override { ++journal.repaints[id]; }
    void settings_called(bool checked) override { journal.settingsChecked.push_back(checked); }

    int id;
    double gain = 0.0;
    audio::AudioBuffer* buffer = nullptr;
    PlaceholderViewModel* model;
};

// Ids in `placeholders` get no factory: the dock shows its placeholder.
void register_fakes(const QList<int>& placeholders = {}) {
    // An empty WidgetFactory leaves the id without a builder, and its dock shows a placeholder
    // instead.
    for (int id : widgetIds())
        registerWidgetFactory(id, placeholders.contains(id)
                                      ? WidgetFactory{}
                                      : WidgetFactory([id](QObject* p) { return new FakeWidget(p, id); }));
}

// Counts what reaches the process-wide failure handler while alive.
struct NoticeCounter {
    NoticeCounter() {
        // Only std::exception failures are recorded, by their what() text.
        previous = set_failure_handler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                messages << QString::fromStdString(x.what());
            }
        });
    }
    ~NoticeCounter() { set_failure_handler(previous); }
    FailureHandler previous;
    QStringList messages;
};

// Picks entry `index` in a dock's selector as the user does: the combo box
// emits activated(), its QML handler writes the view model's currentIndex.
void pick_in_selector(Dock* dock, int index) {
    // An ASSERT here returns only from this helper; the calling test keeps running after the
    // failure is recorded.
    auto* selector = dock->dock_qml->findChild<QQuickItem*>("widget_selector");
    ASSERT_TRUE(selector);
    // Invoking activated runs the selector's QML handler, which sets the view model's
    // currentIndex, the same path a user's pick takes.
    ASSERT_TRUE(QMetaObject::invokeMethod(selector, "activated", Q_ARG(int, index)));
}

void process_deletions() {
    // Objects passed to deleteLater go away only when DeferredDelete events are sent; no event
    // loop runs in these tests, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using TestHost = test::TestDockHost;

FakeWidget* widget(Dock* dock) {
    // The cast is unchecked; it holds only while the dock shows a FakeWidget or a subclass of it.
    return static_cast<FakeWidget*>(dock->audiowidget.data());
}

QStringList names(const QList<Dock*>& docks) {
    QStringList out;
    for (Dock* d : docks)
        out << d->objectName();
    return out;
}

QList<int> ids(const QList<Dock*>& docks) {
    QList<int> out;
    for (Dock* d : docks)
        out << d->widgetId.value_or(-1);
    return out;
}

class Docks : public test::SettingsFixture {
protected:
    // QML types are registered once for the whole suite, before any Dock loads its view.
    static void SetUpTestSuite() { registerQmlTypes(); }
    void SetUp() override {
        SettingsFixture::SetUp();
        journal.clear();
        register_fakes();
        host = std::make_unique<TestHost>();
    }
    void TearDown() override {
        // The host is destroyed first and its deferred deletions are flushed before the settings
        // fixture tears down, so no object queued by the host outlives the store.
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SettingsFixture::TearDown();
    }

    // Saves the layout, then builds a fresh host from the same store.
    void restart_program() {
        {
            QSettings s("Veltrane", "Veltrane");
            s.beginGroup("Docks");
            // The writing QSettings closes with this scope, before the host is destroyed, so the
            // saved layout is written out for the QSettings that reads it back.
            host->manager->saveState(s);
        }
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host = std::make_unique<TestHost>();
        QSettings s("Veltrane", "Veltrane");
        s.beginGroup("Docks");
        host->manager->restoreState(s);
    }

    void first_launch() {
        QSettings s("Veltrane", "Veltrane");
        s.beginGroup("Docks");
        host->manager->restoreState(s);
    }

    DockManager& m() { return *host->manager; }
    std::unique_ptr<TestHost> host;
};

TEST_F(Docks, FirstLaunchShowsTheDefaultDocksAndTheNextNewDockIsAScope) {
    test::LogCapture log;
    first_launch();
    // With no dock names in the store the manager treats the start as a first launch and shows
    // three docks with ids 2, 3 and 4.
    EXPECT_EQ(log.count("First launch, display a default set of docks"), 1);
    EXPECT_EQ(names(m().docks), (QStringList{"Dock 0", "Dock 1", "Dock 2"}));
    EXPECT_EQ(ids(m().docks), (QList<int>{2, 3, 4}));
    EXPECT_EQ(host->layout->childItems().size(), 3);

    // With nothing in the closed-dock stack, the new dock gets id 1, which is selector entry 0,
    // and its tile is appended last to the layout.
    m().new_dock();
    EXPECT_EQ(m().docks.last()->objectName(), "Dock 3");
    EXPECT_EQ(m().docks.last()->widgetId, 1);
    EXPECT_EQ(m().docks.last()->controlbar_viewmodel->currentIndex(), 0);
    EXPECT_EQ(host->layout->childItems().last(), m().docks.last()->dock_qml.data());
}

TEST_F(Docks, NewDockNumbersFollowTheLargestAndSkipNamesWithoutNumbers) {
    m().new_dock();
    // With no docks the numbering starts at 1.
    EXPECT_EQ(m().docks.last()->objectName(), "Dock 1");  // no docks: 1
    m().docks.append(new Dock(host.get(), "central", &host->engine, 2));
    // "central" carries no number and is skipped; the largest number is 7, so the next dock is
    // named Dock 8.
    m().docks.append(new Dock(host.get(), "Dock 7", &host->engine, 2));
    m().new_dock();
    EXPECT_EQ(m().docks.last()->objectName(), "Dock 8");
}

TEST_F(Docks, ClosedDocksComeBackInStackOrderWithTheirSettings) {
    first_launch();
    m().new_dock();  // Dock 3: Scope
    widget(m().docks[3])->gain = 3.5;
    widget(m().docks[0])->gain = -12;  // FFT Spectrum

    // Each close pushes the widget id onto last_widget_stack and remembers its settings: Dock 3's
    // Scope (id 1), then Dock 0's id 2, giving the stack {1, 2}.
    m().close_dock(m().docks[3]);
    m().close_dock(m().docks[0]);
    EXPECT_EQ(m().last_widget_stack, (QList<int>{1, 2}));
    EXPECT_EQ(journal.cleaned[1], 1);
    EXPECT_EQ(host->layout->childItems().size(), 2);

    // new_dock pops from the end of the stack, so id 2 comes back first with gain -12. Its name is
    // Dock 3 because the largest remaining number is 2.
    m().new_dock();
    EXPECT_EQ(m().docks.last()->objectName(), "Dock 3");
    EXPECT_EQ(m().docks.last()->widgetId, 2);
    EXPECT_EQ(widget(m().docks.last())->gain, -12);
    m().new_dock();
    EXPECT_EQ(m().docks.last()->objectName(), "Dock 4");
    EXPECT_EQ(m().docks.last()->widgetId, 1);
    EXPECT_EQ(widget(m().docks.last())->gain, 3.5);
    EXPECT_TRUE(m().last_widget_stack.isEmpty());
    // Popping leaves the remembered entries in place.
    EXPECT_EQ(m().last_settings.count(1), 1u);
}

TEST_F(Docks, ClosingEveryDockStoresAnEmptyListAndTheNextStartShowsNone) {
    first_launch();
    while (!m().docks.isEmpty())
        m().close_dock(m().docks.first());
    // The saved dock list is empty, yet the restart shows no defaults, and the stack {2, 3, 4} is
    // kept.
    restart_program();
    EXPECT_TRUE(m().docks.isEmpty());
    EXPECT_EQ(m().last_widget_stack, (QList<int>{2, 3, 4}));
    QSettings s("Veltrane", "Veltrane");
    // The key exists even when it holds an empty list.
    EXPECT_TRUE(s.contains("Docks/dockNames"));
}

TEST_F(Docks, RememberedSettingsAndTheStackSurviveARestart) {
    first_launch();
    // Dock 1 switches from id 3 to id 8 before its gain is set and it is closed.
    m().docks[1]->widget_select(8);  // Pitch Tracker
    widget(m().docks[1])->gain = 0.25;
    m().close_dock(m().docks[1]);
    restart_program();

    QSettings s("Veltrane", "Veltrane");
    // Remembered settings are stored under lastSettings/<id>/ and the stack under widgetIdStack.
    EXPECT_EQ(s.value("Docks/lastSettings/8/gain").toDouble(), 0.25);
    EXPECT_EQ(QSettingsStore(s).value<QList<int>>("Docks/widgetIdStack", {}), QList<int>{8});
    EXPECT_EQ(names(m().docks), (QStringList{"Dock 0", "Dock 2"}));
    EXPECT_EQ(ids(m().docks), (QList<int>{2, 4}));

    m().new_dock();
    EXPECT_EQ(m().docks.last()->widgetId, 8);
    EXPECT_EQ(widget(m().docks.last())->gain, 0.25);
}

TEST_F(Docks, RestoredDocksGetTheirOwnKeys) {
    {
        QSettings s("Veltrane", "Veltrane");
        // The list holds an empty name and a repeated "Dock 4"; only the first occurrence of each
        // usable name becomes a dock.
        s.setValue("Docks/dockNames", QStringList{"central", "Dock 4", "", "Dock 4"});
        s.setValue("Docks/central/type", 7);
        s.setValue("Docks/central/gain", 2.0);
        s.setValue("Docks/Dock 4/type", "junk");
        s.setValue("Docks/lastSettings/7/gain", 9.0);
    }
    first_launch();
    // An empty or repeated name would share another dock's group: skipped.
    EXPECT_EQ(names(m().docks), (QStringList{"central", "Dock 4"}));
    // "junk" is no valid type, so that dock falls back to id 1, the first selector entry.
    EXPECT_EQ(ids(m().docks), (QList<int>{7, 1}));
    EXPECT_EQ(widget(m().docks[0])->gain, 2.0);
    // Dock 4 has no gain key, so the widget reads its default of 0.
    EXPECT_EQ(widget(m().docks[1])->gain, 0.0);
    // Remembered settings are read back by widget id, even though no dock of that id is open.
    EXPECT_EQ(m().last_settings.at(7)->value<double>("gain", 0), 9.0);
}

TEST_F(Docks, NamesThatReachOutsideTheirGroupAreLeftOutAndNothingIsLost) {
    {
        QSettings s("Veltrane", "Veltrane");
        // Names with a slash or backslash, and names equal to the manager's own keys lastSettings
        // and dockNames, cannot name a dock, since their groups would reach other keys.
        s.setValue("Docks/dockNames", QStringList{"/", "a/b", "\\", "lastSettings", "dockNames", "Dock 1"});
        s.setValue("Docks/Dock 1/type", 2);
        s.setValue("Docks/Dock 1/gain", 1.5);
        s.setValue("Docks/a/b/type", 3);
        s.setValue("Docks/lastSettings/7/gain", 9.0);
        s.setValue("Docks/widgetIdStack", QVariantList{7});
    }
    test::LogCapture log;
    first_launch();
    EXPECT_EQ(names(m().docks), QStringList{"Dock 1"});
    EXPECT_EQ(log.count("Dock name \"/\" in the settings cannot name a dock: left out"), 1);
    EXPECT_EQ(log.count("Dock name \"lastSettings\" in the settings cannot name a dock: left out"), 1);

    // Saved and read again, the remembered settings and the stack are intact.
    restart_program();
    EXPECT_EQ(names(m().docks), QStringList{"Dock 1"});
    // Dock 1's own keys, the remembered entry and the stack all survive the save and reload.
    EXPECT_EQ(widget(m().docks[0])->gain, 1.5);
    EXPECT_EQ(m().last_settings.at(7)->value<double>("gain", 0), 9.0);
    EXPECT_EQ(m().last_widget_stack, QList<int>{7});
}

TEST_F(Docks, ASettingsFileWithTooManyDocksShowsTheFirstOnesAndSaysSo) {
    QStringList listed;
    {
        QSettings s("Veltrane", "Veltrane");
        // Writes six names more than kMaxDocks, with types cycling through 1 to 8.
        for (int i = 0; i < kMaxDocks + 6; ++i) {
            listed << QStringLiteral("Dock %1").arg(i);
            s.setValue(QStringLiteral("Docks/Dock %1/type").arg(i), 1 + i % 8);
        }
        s.setValue("Docks/dockNames", listed);
    }
    test::LogCapture log;
    QSignalSpy notices(&m(), &DockManager::notice);
    first_launch();
    ASSERT_EQ(m().docks.size(), kMaxDocks);
    EXPECT_EQ(names(m().docks), listed.mid(0, kMaxDocks));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(
        notices[0][0].toString().startsWith("The settings list 70 docks, more than the 64 that Veltrane "
                                            "shows. The first 64 are shown; the other 6 are left out"))
        << notices[0][0].toString().toStdString();
    EXPECT_EQ(log.count("The settings list 70 docks; the first 64 are shown, 6 are left out"), 1);

    // Nor can more be added by hand.
    m().new_dock();
    EXPECT_EQ(m().docks.size(), kMaxDocks);
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices[1][0].toString(), "Veltrane shows at most 64 docks. Close one to add another.");
    m().close_dock(m().docks.first());
    // Closing one dock frees one slot, so this new_dock fills it and emits no notice.
    m().new_dock();
    EXPECT_EQ(m().docks.size(), kMaxDocks);
    EXPECT_EQ(notices.count(), 2);

    restart_program();
    EXPECT_EQ(m().docks.size(), kMaxDocks);
    EXPECT_EQ(notices.count(), 2);  // the new manager's notices are not spied
    QSettings s("Veltrane", "Veltrane");
    // Only the shown docks are saved back, so the extra names are gone from the store.
    EXPECT_EQ(s.value("Docks/dockNames").toStringList().size(), kMaxDocks);
}

TEST_F(Docks, MovesReorderTheListAndTheTiles) {
    first_launch();
    const auto docks = m().docks;
    // movePrevious swaps a dock with the one before it, and the layout's tiles follow the list
    // order.
    m().movePrevious(docks[1]);
    EXPECT_EQ(m().docks, (QList<Dock*>{docks[1], docks[0], docks[2]}));
    QList<QQuickItem*> tiles;
    for (Dock* d : m().docks)
        tiles << d->dock_qml.data();
    EXPECT_EQ(host->layout->childItems(), tiles);

    // Moving the last dock forward or the first dock back changes nothing.
    m().moveNext(docks[2]);      // already last
    m().movePrevious(docks[1]);  // already first
    EXPECT_EQ(m().docks, (QList<Dock*>{docks[1], docks[0], docks[2]}));
    m().moveNext(docks[1]);
    EXPECT_EQ(m().docks, (QList<Dock*>{docks[0], docks[1], docks[2]}));
}

TEST_F(Docks, PauseReachesEveryDockAndRepaintOnlyWhileVisible) {
    first_launch();
    // Dock 1 now shows id 5, which ignores pause and restart, so only ids 2 and 4 are counted.
    m().docks[1]->widget_select(5);  // no pause
    m().pause();
    m().restart();
    EXPECT_EQ(journal.paused[2], 1);
    EXPECT_EQ(journal.paused[4], 1);
    EXPECT_EQ(journal.restarted[4], 1);

    m().canvasUpdate();
    // While the window is hidden canvasUpdate reaches no widget.
    EXPECT_TRUE(journal.repaints.empty());
    host->window.show();
    m().canvasUpdate();
    EXPECT_EQ(journal.repaints[2], 1);
    // Once the window is shown, each dock's widget repaints, including id 5 in Dock 1.
    EXPECT_EQ(journal.repaints[5], 1);
}

TEST_F(Docks, WidgetSelection) {
    first_launch();
    Dock* dock = m().docks[0];
    QSignalSpy index(dock->controlbar_viewmodel, &ControlBarViewModel::indexChanged);

    // The widget already shown: nothing happens.
    dock->widget_select(2);
    // Selecting the id already shown neither saves the widget nor builds a new one.
    EXPECT_EQ(journal.saved[2], 0);
    EXPECT_EQ(journal.created[2], 1);

    // Away and back: the settings it had when it left.
    widget(dock)->gain = 6;
    // Selector entry 0 is Scope, id 1; switching away saves and cleans up the widget of id 2.
    dock->controlbar_viewmodel->setCurrentIndex(0);  // selector: Scope
    EXPECT_EQ(dock->widgetId, 1);
    EXPECT_EQ(journal.saved[2], 1);
    EXPECT_EQ(journal.cleaned[2], 1);
    // Selector index 1 is id 2, so switching back restores its remembered gain of 6.
    dock->indexChanged(1);
    EXPECT_EQ(widget(dock)->gain, 6);
    EXPECT_EQ(dock->controlbar_viewmodel->currentIndex(), 1);

    // Selector order is registry order: entry 6 is Long-time levels.
    dock->controlbar_viewmodel->setCurrentIndex(6);
    EXPECT_EQ(dock->widgetId, 7);
    // In this registry selector index i is id i + 1: index 1 is id 2 and index 6 is id 7.
    EXPECT_EQ(dock->controlbar_viewmodel->widgetNames().at(6), "Long-time levels");

    // Out-of-range ids and indexes: the first entry.
    for (int id : {0, 1000}) {
        // Ids 0 and 1000 are outside the registry, so the dock falls back to the first entry, id
        // 1; each is cleaned up before it leaves scope.
        Dock odd(host.get(), "odd", &host->engine, id);
        EXPECT_EQ(odd.widgetId, 1) << id;
        EXPECT_EQ(odd.controlbar_viewmodel->currentIndex(), 0) << id;
        odd.cleanup();
    }
    // Index 42 is past the last entry and likewise picks id 1.
    dock->indexChanged(42);
    EXPECT_EQ(dock->widgetId, 1);

    // The settings button asks the widget with `false`.
    dock->controlbar_viewmodel->onSettingsClicked();
    EXPECT_EQ(journal.settingsChecked, std::vector<bool>{false});

    // Blocks reach the current widget only.
    const int scopeBlocks = journal.blocks[1];
    // Array2D(1, 512) is one block; the count of id 7, the widget switched away from, must stay
    // zero.
    host->buffer.handle_new_data(Array2D(1, 512), 0.0, false);
    EXPECT_EQ(journal.blocks[1], scopeBlocks + 1);
    EXPECT_EQ(journal.blocks[7], 0);
}

TEST_F(Docks, TwoDocksOfOneKindShareOneRememberedEntry) {
    first_launch();
    // Both docks now show id 2. Closing them in turn writes the same remembered entry, so the
    // second close, with gain 2, wins.
    m().docks[1]->widget_select(2);
    widget(m().docks[0])->gain = 1;
    widget(m().docks[1])->gain = 2;
    m().close_dock(m().docks[0]);
    m().close_dock(m().docks[0]);
    EXPECT_EQ(m().last_settings.at(2)->value<double>("gain", 0), 2);
}

TEST_F(Docks, AWidgetNotBuiltYetShowsAPlaceholderAndKeepsItsKeys) {
    // Id 3 gets no factory here; the register_fakes call at the end puts it back for later tests.
    register_fakes({3});
    {
        QSettings s("Veltrane", "Veltrane");
        s.setValue("Docks/dockNames", QStringList{"Dock 0"});
        s.setValue("Docks/Dock 0/type", 3);
        // Keys the placeholder cannot read must be saved back unchanged after the restart.
        s.setValue("Docks/Dock 0/colorMap", 2);
        s.setValue("Docks/Dock 0/range/max", -20.5);
    }
    first_launch();
    Dock* dock = m().docks[0];
    ASSERT_TRUE(qobject_cast<PlaceholderWidget*>(dock->audiowidget.data()));
    ASSERT_TRUE(dock->audio_widget_qml);
    EXPECT_EQ(dock->audio_widget_qml->parentItem(), dock->audio_widget_container.data());
    QObject* model = dock->audio_widget_qml->property("viewModel").value<QObject*>();
    ASSERT_TRUE(model);
    // The placeholder's view model carries the name of the widget it stands in for.
    EXPECT_EQ(model->property("name").toString(), "2D Spectrogram");

    restart_program();
    QSettings s("Veltrane", "Veltrane");
    EXPECT_EQ(s.value("Docks/Dock 0/type").toInt(), 3);
    EXPECT_EQ(s.value("Docks/Dock 0/colorMap").toInt(), 2);
    EXPECT_EQ(s.value("Docks/Dock 0/range/max").toDouble(), -20.5);
    register_fakes();
}

TEST_F(Docks, ADockViewWithoutContainersFails) {
    QTemporaryDir dir;
    // Copies the other QML files into a temporary directory, so only Dock.qml is replaced.
    for (const char* f : {"ControlBar.qml", "Placeholder.qml", "Theme.qml", "qmldir"})
        QFile::copy(host->viewDirectory + "/" + f, dir.filePath(f));
    host->viewDirectory = dir.path();

    const auto write = [&](const char* text) {
        QFile f(dir.filePath("Dock.qml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // Clears the cached component, so the next Dock loads the file just written.
        host->engine.clearComponentCache();
    };
    const auto message = [&]() -> std::string {
        try {
            // The Dock is built and destroyed within the try; only a construction failure yields a
            // message.
            Dock dock(host.get(), "Dock 0", &host->engine);
        } catch (const Error& e) {
            return e.what();
        }
        return "no failure";
    };
    write("import QtQuick 2.15\nItem { Item { objectName: \"audio_widget_container\" } }\n");
    // Each missing container gives its own message, and a QML error gives the engine's errors
    // behind a fixed prefix.
    EXPECT_EQ(message(), "Control bar container not found in Dock.qml");
    write("import QtQuick 2.15\nItem { Item { objectName: \"control_bar_container\" } }\n");
    EXPECT_EQ(message(), "Audio widget container not found in Dock.qml");
    write("import QtQuick 2.15\nItem { nonsense: 1 }\n");
    EXPECT_EQ(message().rfind("QML error(s): ", 0), 0u);

    // None of the failed Docks left a tile in the layout.
    EXPECT_TRUE(host->layout->childItems().isEmpty());
}

// The tiles in the layout, in order, are the docks' views in list order.
void expect_tiles_line_up(TestHost& host) {
    QList<QQuickItem*> tiles;
    for (Dock* d : host.manager->docks)
        tiles << d->dock_qml.data();
    EXPECT_EQ(host.layout->childItems(), tiles);
}

TEST_F(Docks, AWidgetThatFailsToLoadLeavesTheDockAsItWas) {
    const std::pair<Fails, const char*> stages[] = {
        {Fails::InConstructor, "cannot build the widget"},
        {Fails::InRestore, "cannot restore the widget"},
        {Fails::MissingView, "QML error(s): "},
        {Fails::FaultyView, "QML error(s): "},
    };
    for (const auto& [stage, message] : stages) {
        SCOPED_TRACE(message);
        // Every stage starts from a fresh host and journal, so one stage's failure does not carry
        // into the next.
        host = std::make_unique<TestHost>();
        journal.clear();
        first_launch();
        Dock* dock = m().docks[1];  // 2D Spectrogram
        widget(dock)->gain = 4;
        // An empty remembered entry for id 6 makes the switch call restoreState, so the InRestore
        // stage is reached.
        m().last_settings[6] = std::make_shared<RememberedSettings>();  // so its restore runs
        journal.fails[6] = stage;
        const QPointer<AudioWidget> shown = dock->audiowidget;
        const QPointer<QQuickItem> view = dock->audio_widget_qml;

        NoticeCounter notices;
        // widgetIndex turns a widget id into its selector entry.
        pick_in_selector(dock, widgetIndex(6));
        ASSERT_EQ(notices.messages.size(), 1);
        EXPECT_TRUE(notices.messages[0].startsWith(message)) << notices.messages[0].toStdString();

        // The previous widget and view stand, and the selector shows them.
        EXPECT_EQ(dock->widgetId, 3);
        EXPECT_EQ(dock->audiowidget, shown);
        ASSERT_TRUE(view);
        EXPECT_EQ(dock->audio_widget_qml, view);
        EXPECT_EQ(view->parentItem(), dock->audio_widget_container.data());
        EXPECT_EQ(dock->audio_widget_container->childItems().size(), 1);
        EXPECT_EQ(dock->controlbar_viewmodel->currentIndex(), widgetIndex(3));
        // The failed switch saved nothing: no remembered entry for id 3 exists, and its widget was
        // not cleaned up.
        EXPECT_EQ(m().last_settings.count(3), 0u);  // nothing was saved on the way
        EXPECT_EQ(journal.cleaned[3], 0);

        // The failed widget gets no blocks and is deleted.
        host->buffer.handle_new_data(Array2D(1, 512), 0.0, false);
        EXPECT_EQ(journal.blocks[6], 0);
        // Blocks still reach the old widget of id 3, once, and none reach id 6.
        EXPECT_EQ(journal.blocks[3], 1);
        process_deletions();
        for (const auto& made : journal.made)
            EXPECT_TRUE(made.isNull() || made == shown || dynamic_cast<FakeWidget*>(made.data())->id != 6);

        // Still usable: moves swap the right tiles, and another view loads.
        expect_tiles_line_up(*host);
        // The dock is at index 1, so one step back puts it first.
        m().movePrevious(dock);
        EXPECT_EQ(m().docks.first(), dock);
        expect_tiles_line_up(*host);
        journal.fails.clear();
        pick_in_selector(dock, widgetIndex(6));
        EXPECT_EQ(dock->widgetId, 6);
        // The successful switch now remembers id 3's gain of 4.
        EXPECT_EQ(m().last_settings.at(3)->value<double>("gain", 0), 4);
        // The successful switch adds no notice.
        EXPECT_EQ(notices.messages.size(), 1);
    }
}

TEST_F(Docks, ANewDockThatFailsToLoadIsNotAdded) {
    first_launch();
    // Setting the stack makes the next new dock use id 6, whose view fails to load.
    m().last_widget_stack = {6};
    journal.fails[6] = Fails::MissingView;
    NoticeCounter notices;
    m().new_dock();
    EXPECT_EQ(notices.messages.size(), 1);
    EXPECT_EQ(m().docks.size(), 3);
    expect_tiles_line_up(*host);
    EXPECT_EQ(m().last_widget_stack, QList<int>{6});  // still there for the next try
    process_deletions();
    for (const auto& made : journal.made)
        EXPECT_TRUE(made.isNull() || dynamic_cast<FakeWidget*>(made.data())->id != 6);

    journal.fails.clear();
    m().new_dock();
    // The failed attempt used up no number, so the next dock is still Dock 3.
    EXPECT_EQ(names(m().docks), (QStringList{"Dock 0", "Dock 1", "Dock 2", "Dock 3"}));
    EXPECT_EQ(m().docks.last()->widgetId, 6);
    expect_tiles_line_up(*host);
}

TEST_F(Docks, ControlBarButtonsHandTheirFailuresToTheHandler) {
    first_launch();
    struct Failing : FakeWidget {
        using FakeWidget::FakeWidget;
        void settings_called(bool) override { throw Error("no dialog"); }
    };
    // Replaces the factory for id 8; SetUp registers the plain fakes again before the next test.
    registerWidgetFactory(8, [](QObject* p) { return new Failing(p, 8); });
    m().docks[0]->widget_select(8);
    NoticeCounter notices;
    // onSettingsClicked catches the failure and passes it to the handler instead of throwing.
    EXPECT_NO_THROW(m().docks[0]->controlbar_viewmodel->onSettingsClicked());
    EXPECT_EQ(notices.messages.join('|').toStdString(), "no dialog");
}

TEST_F(Docks, AtTheEndEveryDockComesDownAtOnceViewsBeforeTheirWidgets) {
    first_launch();
    // The widget of id 3, shown in Dock 1, throws during cleanup.
    journal.fails[3] = Fails::InCleanup;
    QList<QPointer<QObject>> objects;
    for (Dock* d : m().docks) {
        // Registering each view lets cleanup record whether that view still existed.
        journal.views[*d->widgetId] = d->audio_widget_qml.data();
        objects << d << d->dock_qml.data() << d->audio_widget_qml.data() << d->audiowidget.data()
                << d->audiowidget->view_model();
    }
    test::LogCapture log;
    m().take_down_all();

    // No event loop runs again at the end: nothing may wait for one.
    for (const auto& o : objects)
        EXPECT_TRUE(o.isNull()) << (o ? o->metaObject()->className() : "");
    EXPECT_TRUE(m().docks.isEmpty());
    EXPECT_TRUE(host->layout->childItems().isEmpty());
    // Each widget is cleaned up (a playing generator fades out there) once
    // its view is gone; a failing one neither stops the others nor escapes.
    EXPECT_EQ(journal.cleaned, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}}));
    // Each widget's view was already gone when the widget was cleaned up.
    EXPECT_EQ(journal.viewAliveAtCleanup, (std::map<int, bool>{{2, false}, {3, false}, {4, false}}));
    // The failing cleanup is logged with the dock's name.
    EXPECT_TRUE(log.contains("Could not clean up the view of Dock 1")) << log.lines().size();
    // Nothing is remembered as closed.
    EXPECT_TRUE(m().last_widget_stack.isEmpty());
}

TEST_F(Docks, ViewModelsDieWithTheirWidgets) {
    // Ids 3 and 5 get placeholders, so switching between them builds a new placeholder and view
    // model each time.
    register_fakes({3, 5});  // placeholders, as the program shows them
    first_launch();
    Dock* dock = m().docks[0];
    QList<QPointer<QObject>> models;
    const auto alive = [&] {
        return std::count_if(models.begin(), models.end(), [](auto& p) { return !p.isNull(); });
    };
    for (int i = 0; i < 1000; ++i) {
        // Alternates between ids 5 and 3 a thousand times, keeping a pointer to each view model
        // and flushing deferred deletions after every switch.
        dock->controlbar_viewmodel->setProperty("currentIndex", widgetIndex(i % 2 ? 5 : 3));
        models << dock->audiowidget->view_model();
        process_deletions();
    }
    // Only the model of the widget now shown may remain.
    EXPECT_EQ(alive(), 1);
    register_fakes();
}

TEST_F(Docks, DockNumbersThatDoNotFitAreIgnored) {
    const std::pair<QStringList, QString> cases[] = {
        {{"Dock 2147483647"}, "Dock 1"},
        {{"Dock 2147483647", "Dock 4"}, "Dock 5"},
        {{"Dock 2147483646", "Dock 2147483647"}, "Dock 1"},
        {{"Dock 99999999999", "Dock 2"}, "Dock 3"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.join(", ").toStdString());
        {
            QSettings s("Veltrane", "Veltrane");
            // Clearing leaves only dockNames in the store for this case.
            s.clear();
            s.setValue("Docks/dockNames", stored);
        }
        host = std::make_unique<TestHost>();
        first_launch();
        m().new_dock();
        EXPECT_EQ(m().docks.last()->objectName().toStdString(), expected.toStdString());
        EXPECT_EQ(m().docks.size(), stored.size() + 1);
    }
}

}  // namespace

TEST_F(Docks, AViewsActionsFollowTheExportItemsInTheControlBarMenu) {
    first_launch();
    struct WithActions : FakeWidget {
        WithActions(QObject* p, int id) : FakeWidget(p, id) {
            // hold starts enabled and clear starts disabled, so the menu's enabled states can be
            // checked both ways.
            hold->setEnabled(true);
            clear->setEnabled(false);
            QObject::connect(hold, &QAction::triggered, [this] { ++held; });
            QObject::connect(clear, &QAction::triggered, [this] { ++cleared; });
        }
        QList<QAction*> actions() const override { return {hold, clear}; }
        QAction* hold = new QAction("Hold reference", this);
        QAction* clear = new QAction("Clear reference", this);
        int held = 0, cleared = 0;
    };
    registerWidgetFactory(8, [](QObject* p) { return new WithActions(p, 8); });
    Dock* dock = m().docks[0];
    dock->widget_select(8);
    auto* widget = static_cast<WithActions*>(dock->audiowidget.data());
    ControlBarViewModel* bar = dock->controlbar_viewmodel;
    // viewActions lists the widget's actions in the order actions() returns them.
    EXPECT_EQ(bar->viewActions(), (QList<QObject*>{widget->hold, widget->clear}));

    // Below the export items and a separator, with the actions' texts and
    // enabled states, also as they change.
    auto* menu = dock->dock_qml->findChild<QObject*>("export_menu");
    ASSERT_TRUE(menu);
    const auto entry = [&](int i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        return item;
    };
    // Five entries: the two export items, a separator and the two actions.
    ASSERT_EQ(menu->property("count").toInt(), 5);
    EXPECT_EQ(entry(0)->objectName(), "export_data_item");
    EXPECT_EQ(entry(1)->objectName(), "save_image_item");
    // With actions present the separator takes up height; without them it collapses to zero.
    EXPECT_GT(entry(2)->height(), 0);  // the separator
    EXPECT_EQ(entry(3)->property("text").toString(), "Hold reference");
    EXPECT_EQ(entry(4)->property("text").toString(), "Clear reference");
    EXPECT_FALSE(entry(4)->property("enabled").toBool());
    widget->clear->setEnabled(true);
    // The menu entry follows the action's enabled state as it changes.
    EXPECT_TRUE(entry(4)->property("enabled").toBool());

    // Chosen in the menu, through the guarded view model.
    QMetaObject::invokeMethod(entry(3), "triggered");
    // Entry 3 fires hold through the menu; index 1 fires clear through the view model.
    bar->onViewActionTriggered(1);
    EXPECT_EQ(widget->held, 1);
    EXPECT_EQ(widget->cleared, 1);
    widget->clear->setEnabled(false);
    bar->onViewActionTriggered(1);
    // A disabled action and index 7, which is past the list, do nothing.
    bar->onViewActionTriggered(7);
    EXPECT_EQ(widget->cleared, 1);

    // A view without actions leaves only the export items.
    dock->widget_select(2);
    EXPECT_TRUE(bar->viewActions().isEmpty());
    // Only the two export items and the collapsed separator remain.
    EXPECT_EQ(menu->property("count").toInt(), 3);
    EXPECT_EQ(entry(2)->height(), 0);
}
