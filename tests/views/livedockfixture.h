#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTest>
#include <memory>

#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"

namespace veltrane::test {

// The whole main window, through a real settings file, with one dock of the
// view registered as `Id` on two input channels; `W` is that view's widget.
template <class W, int Id>
class LiveDockFixture : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        {
            QSettings settings("Veltrane", "Veltrane");
            settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
            settings.setValue("Docks/Dock 1/type", Id);
        }
        window = std::make_unique<app::Veltrane>();
        audio::AudioBackend::instance().set_duo_input();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->dockmanager->docks.size(), 1);
        dock = window->dockmanager->docks[0];
        widget = qobject_cast<W*>(dock->audiowidget.data());
        ASSERT_NE(widget, nullptr);
    }
    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        // One channel, as the next window of this process expects.
        audio::AudioBackend::instance().set_single_input();
        SettingsFixture::TearDown();
    }

    std::unique_ptr<app::Veltrane> window;
    docks::Dock* dock = nullptr;
    W* widget = nullptr;
};

}  // namespace veltrane::test
