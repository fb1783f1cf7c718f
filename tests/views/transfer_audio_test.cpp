// The whole program in this process with a Transfer Function dock, capturing
// two channels of the loopback sound server.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "livedockfixture.h"
#include "testutil.h"
#include "views/transfer/transferfunctionwidget.h"

using veltrane::views::TransferFunctionWidget;

namespace {

class LiveTransfer : public veltrane::test::LiveDockFixture<TransferFunctionWidget, 11> {
protected:
    void SetUp() override {
        // Noise on the left; on the right the same noise through sox's own
        // peaking equaliser, +6 dB at 1 kHz with a Q of 1.
        const QString noise = m_dir.filePath("noise.wav");
        const QString peaked = m_dir.filePath("peaked.wav");
        const QString stereo = m_dir.filePath("stereo.wav");
        ASSERT_EQ(
            QProcess::execute("sox", {"-q", "-n", "-r", "48000", "-c", "1", "-b", "32", "-e",
                                      "floating-point", noise, "synth", "12", "whitenoise", "vol", "0.2"}),
            0);
        ASSERT_EQ(QProcess::execute("sox", {"-q", noise, peaked, "equalizer", "1000", "1q", "6"}), 0);
        ASSERT_EQ(QProcess::execute("sox", {"-q", "-M", noise, peaked, "-b", "16", stereo}), 0);
        m_player.start("paplay", {"-d", qEnvironmentVariable("VELTRANE_LOOPBACK_SINK"), stereo});
        ASSERT_TRUE(m_player.waitForStarted());
        LiveDockFixture::SetUp();
    }
    void TearDown() override {
        LiveDockFixture::TearDown();
        m_player.kill();
        m_player.waitForFinished();
    }

    // The exported row nearest to `hz`: magnitude and coherence.
    std::pair<double, double> exported_at(double hz) {
        const auto rows = veltrane::test::csv_rows(widget->export_csv());
        EXPECT_EQ(rows.at(0),
                  (std::vector<std::string>{"frequency_hz", "magnitude_db", "phase_deg", "coherence"}));
        if (rows.size() < 2)
            return {std::nan(""), 0.0};  // nothing measured yet
        std::size_t best = 1;
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (std::abs(std::stod(rows[r][0]) - hz) < std::abs(std::stod(rows[best][0]) - hz))
                best = r;
        const auto value = [](const std::string& s) { return s.empty() ? std::nan("") : std::stod(s); };
        return {value(rows[best][1]), value(rows[best][3])};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_player;
};

}  // namespace

TEST_F(LiveTransfer, ExportedMagnitudeAtTheEqualisersCentreIsSixDecibels) {
    // Once the sound flows, averages of it alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported_at(1000.0).second > 0.9; }, 8000))
        << "no coherent signal: " << widget->export_csv().substr(0, 200);
    widget->reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->analysis().frames() >= 40; }, 8000));
    const auto [magnitude, coherence] = exported_at(1000.0);
    EXPECT_NEAR(magnitude, 6.0, 0.3);
    EXPECT_GT(coherence, 0.95);
    // Far from the peak the equaliser passes the signal unchanged.
    EXPECT_NEAR(exported_at(10000.0).first, 0.0, 0.3);
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_transfer_function.png"));
}
