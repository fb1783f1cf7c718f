// The playback control between its view model and a player driven by hand.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "audio/audiobackend.h"
#include "playback/playbackcontrolviewmodel.h"
#include "playback/playbackcontrolwidget.h"
#include "playback/player.h"

using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::DeviceRecord;
using veltrane::audio::OutputCallback;
using veltrane::audio::OutputStream;
using veltrane::playback::PlaybackControlViewModel;
using veltrane::playback::PlaybackControlWidget;
using veltrane::playback::Player;
using veltrane::playback::PlayState;

namespace {

// Frames per second, used to turn seconds into block counts.
constexpr std::int64_t kRate = 48000;

struct Control {
    // The stream factory stores the output callback and returns a bare OutputStream, so the test
    // drives playback by calling callback itself. callback is declared before player, so it
    // already exists when player is built.
    Control()
        : player(backend, nullptr,
                 [this](const DeviceRecord&, OutputCallback cb) {
                     callback = std::move(cb);
                     return std::make_unique<OutputStream>();
                 }),
          widget(nullptr, &player, &model) {
        DeviceRecord out;
        out.name = "test output";
        out.max_output_channels = 2;
        backend.output_devices = {out};
    }
    void record(double seconds) {
        // Constant 0.25 blocks of 512 frames; the loop rounds up, so 0.01 s (480 frames) still
        // records one whole block.
        const Array2D block(1, 512, 0.25);
        for (std::int64_t n = 0; n < static_cast<std::int64_t>(seconds * kRate); n += 512)
            player.handle_new_data(block);
    }
    // Plays `seconds` worth of output blocks and lets the tick report them.
    void play_for(double seconds) {
        // 1024 values hold 512 frames of two channels; one tick after all the blocks reports
        // progress.
        std::vector<std::int16_t> out(1024);
        for (std::int64_t n = 0; n < static_cast<std::int64_t>(seconds * kRate); n += 512)
            callback(out.data(), 512, nullptr, 0);
        player.tick();
    }

    AudioBackend backend{AudioBackend::Mode::Detached};
    OutputCallback callback;
    Player player;
    PlaybackControlViewModel model;
    PlaybackControlWidget widget;
};

}  // namespace

TEST(PlaybackControl, TheRangeFollowsTheRecordedLength) {
    Control c;
    EXPECT_EQ(c.model.get_recording_start_time(), -0.1);
    EXPECT_EQ(c.model.get_position(), 0.0);
    c.record(0.01);
    EXPECT_EQ(c.model.get_recording_start_time(), -0.1);
    c.record(12.0 - 0.01);
    // After 12 s the range start is -12, within two blocks of rounding.
    EXPECT_NEAR(c.model.get_recording_start_time(), -12.0, 1024.0 / kRate);
    c.record(40.0);
    // Another 40 s caps the range start at -30.
    EXPECT_EQ(c.model.get_recording_start_time(), -30.0);
}

TEST(PlaybackControl, StoppingHalfWayResumesThereAndTheEndStartsAgainAtTheOldest) {
    Control c;
    c.record(12.0);
    const std::int64_t newest = c.player.offset();

    c.model.set_playing(true);
    EXPECT_EQ(c.player.state(), PlayState::PLAYING);
    c.play_for(5.0);
    c.model.set_playing(false);
    EXPECT_TRUE(c.player.is_stopped());
    EXPECT_FALSE(c.model.get_playing());
    // 5 s played of 12 recorded leaves the position at -7, within one block.
    EXPECT_NEAR(c.model.get_position(), -7.0, 512.0 / kRate);
    EXPECT_EQ(c.player.play_start_time, c.model.get_position());

    c.model.set_playing(true);
    EXPECT_NEAR(static_cast<double>(newest - c.player.play_offset()) / kRate, 7.0, 512.0 / kRate);
    // Runs out: the tick stops the player after the end's margin.
    c.play_for(8.0 + static_cast<double>(Player::kEndTailFrames) / kRate);
    EXPECT_TRUE(c.player.is_stopped());
    EXPECT_FALSE(c.model.get_playing());
    EXPECT_EQ(c.model.get_position(), 0.0);

    c.model.set_playing(true);
    // After reaching the end, the next play starts at the oldest recorded frame.
    EXPECT_EQ(c.player.play_offset(), newest - c.player.recorded_len());
    c.model.set_playing(false);

    // A seek while stopped is where the next playback starts.
    c.model.set_position(-3.0);
    c.model.set_playing(true);
    // A seek to -3 puts the start 3 × 48000 frames before the newest.
    EXPECT_EQ(c.player.play_offset(), newest - 3 * kRate);
}

TEST(PlaybackControl, TheRecordSwitchAndTheMainWindowStayInStep) {
    Control c;
    QSignalSpy toggled(&c.widget, &PlaybackControlWidget::recording_toggled);
    c.model.set_recording(false);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.at(0).at(0).toBool());
    // The main window's answer finds the switch already set: no echo.
    c.widget.stop_recording();
    EXPECT_EQ(toggled.count(), 1);

    // Capture started from the toolbar while a playback runs: it stops.
    c.record(2.0);
    c.model.set_playing(true);
    ASSERT_FALSE(c.player.is_stopped());
    // Starting capture from the toolbar stops the running playback and sets the switch.
    c.widget.start_recording();
    EXPECT_TRUE(c.player.is_stopped());
    EXPECT_FALSE(c.model.get_playing());
    EXPECT_TRUE(c.model.get_recording());
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(1).at(0).toBool());
}

TEST(PlaybackControl, PropertiesNotifyOnlyRealChanges) {
    PlaybackControlViewModel model;
    QSignalSpy position(&model, &PlaybackControlViewModel::position_changed);
    QSignalSpy playing(&model, &PlaybackControlViewModel::playing_changed);
    model.set_position(0.0);
    // Neither an unchanged value nor NaN emits position_changed.
    model.set_position(std::nan(""));
    model.set_playing(false);
    EXPECT_EQ(position.count(), 0);
    EXPECT_EQ(playing.count(), 0);
    model.set_position(-1.5);
    // A repeated value emits no second signal.
    model.set_position(-1.5);
    EXPECT_EQ(position.count(), 1);
}
