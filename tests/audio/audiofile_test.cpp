#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "audio/audiofilereader.h"
#include "audio/audiofilewriter.h"
#include "core/error.h"

using veltrane::Error;
using veltrane::audio::AudioFileReader;
using veltrane::audio::AudioFileWriter;

namespace {

constexpr double kPi = std::numbers::pi;

// Channel c carries a sine of (c + 1) kHz at half scale: channels are told
// apart by their frequency.
float tone(int channel, std::int64_t frame, int rate) {
    return static_cast<float>(
        0.5 * std::sin(2.0 * kPi * 1000.0 * (channel + 1) * static_cast<double>(frame) / rate));
}

// Written with libsndfile directly, not with the writer under test.
std::string write_source(const QString& dir, const char* name, int format, int rate, int channels,
                         std::int64_t frames) {
    const std::string path = (dir + "/" + name).toStdString();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f)
        return path;
    std::vector<float> data(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(i * channels + c)] = tone(c, i, rate);
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return path;
}

std::vector<float> read_all(AudioFileReader& reader, std::size_t chunk = 1000) {
    std::vector<float> out;
    std::vector<float> buffer(chunk * static_cast<std::size_t>(reader.channels()));
    for (;;) {
        const std::size_t got = reader.read(buffer.data(), chunk);
        if (got == 0)
            break;
        out.insert(out.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(got * reader.channels()));
    }
    return out;
}

// Largest difference between channel `channel` of `frames` (with `nch` per
// frame) and the tone of file channel `source` at 48 kHz, over frames
// [from, to).
double tone_error(const std::vector<float>& frames, int nch, int channel, int source, std::int64_t from,
                  std::int64_t to) {
    double worst = 0.0;
    for (std::int64_t i = from; i < to; ++i)
        worst = std::max<double>(
            worst, std::abs(frames[static_cast<std::size_t>(i * nch + channel)] - tone(source, i, 48000)));
    return worst;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// Every format libsndfile writes here, at the three common rates and with
// one, two and four channels: the length, the rate conversion and the
// alignment in time (no delay from the resampler) all show in the samples.
TEST(AudioFileReader, ReadsEveryFormatRateAndChannelCountAt48kHz) {
    QTemporaryDir dir;
    struct Format {
        const char* name;
        int format;
        double tolerance;
    };
    const Format formats[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2e-3},
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2e-3},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2e-3},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2e-3},
        // Lossy: the tone survives to about -40 dB.
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2e-2},
    };
    for (const Format& format : formats) {
        for (int rate : {44100, 48000, 96000}) {
            for (int channels : {1, 2, 4}) {
                SCOPED_TRACE(testing::Message() << format.name << " " << rate << " Hz " << channels << " ch");
                const std::int64_t frames = rate / 2;  // half a second
                const std::string path =
                    write_source(dir.path(), format.name, format.format, rate, channels, frames);
                AudioFileReader reader(path);
                EXPECT_EQ(reader.file_rate(), rate);
                EXPECT_EQ(reader.file_channels(), channels);
                EXPECT_EQ(reader.channels(), channels);
                EXPECT_EQ(reader.frames(), 24000);
                EXPECT_DOUBLE_EQ(reader.duration(), 0.5);
                EXPECT_TRUE(reader.warning().empty()) << reader.warning();
                const std::vector<float> all = read_all(reader, 777);
                ASSERT_EQ(all.size(), static_cast<std::size_t>(24000 * channels));
                EXPECT_EQ(reader.position(), 24000);
                // Away from the ends, where the resampler's filter sees the
                // signal start and stop.
                for (int c = 0; c < channels; ++c)
                    EXPECT_LT(tone_error(all, channels, c, c, 2000, 22000), format.tolerance)
                        << "channel " << c;
            }
        }
    }
}

// A 1 kHz tone in a 44.1 kHz file: its frequency (from the zero crossings,
// far finer than half a bin of any analysis) and its level (from the RMS).
TEST(AudioFileReader, ResampledToneKeepsFrequencyAndLevel) {
    QTemporaryDir dir;
    const std::string path =
        write_source(dir.path(), "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 44100 * 3);
    AudioFileReader reader(path);
    const std::vector<float> x = read_all(reader, 512);
    ASSERT_EQ(x.size(), 144000u);

    // Rising zero crossings, interpolated, from 0.5 s to 2.5 s.
    std::vector<double> crossings;
    for (std::size_t i = 24000; i < 120000; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    ASSERT_GT(crossings.size(), 1000u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(48000.0 / period, 1000.0, 0.01);

    double sum = 0.0;
    for (std::size_t i = 24000; i < 120000; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    const double rmsDb = 10.0 * std::log10(sum / 96000.0);
    // A sine of peak 0.5: 20 log10(0.5 / sqrt 2).
    EXPECT_NEAR(rmsDb, 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
}

TEST(AudioFileReader, ChosenChannelsInTheirOrderAndSeek) {
    QTemporaryDir dir;
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const std::string path =
            write_source(dir.path(), "four.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 4, rate);
        AudioFileReader reader(path);
        reader.select_channels({3, 1});
        EXPECT_EQ(reader.channels(), 2);
        reader.seek(20000);
        std::vector<float> block(2 * 4000);
        ASSERT_EQ(reader.read(block.data(), 4000), 4000u);
        EXPECT_EQ(reader.position(), 24000);
        for (std::int64_t i = 0; i < 4000; ++i) {
            // The resampler starts again at a seek: its first frames settle.
            if (rate != 48000 && i < 500)
                continue;
            ASSERT_NEAR(block[static_cast<std::size_t>(2 * i)], tone(3, 20000 + i, 48000), 2e-3) << i;
            ASSERT_NEAR(block[static_cast<std::size_t>(2 * i + 1)], tone(1, 20000 + i, 48000), 2e-3) << i;
        }
        // Past the end: held at the end, nothing more to read.
        reader.seek(1'000'000);
        EXPECT_EQ(reader.position(), 48000);
        EXPECT_EQ(reader.read(block.data(), 10), 0u);
        EXPECT_NE(error_of([&] { reader.select_channels({4}); }).find("has no channel 5"), std::string::npos);
    }
}

TEST(AudioFileReader, UnreadableFilesGiveClearErrors) {
    QTemporaryDir dir;
    const QString d = dir.path();
    {
        QFile(d + "/empty.wav").open(QIODevice::WriteOnly);
        QFile text(d + "/notes.wav");
        text.open(QIODevice::WriteOnly);
        text.write("These are notes, not sound.\n");
    }
    write_source(d, "silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0);
    // A FLAC stream cut in the middle of its frames.
    const std::string flac = write_source(d, "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 48000);
    ASSERT_EQ(
        ::truncate(flac.c_str(), static_cast<off_t>(QFileInfo(QString::fromStdString(flac)).size() / 2)), 0);

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"missing.wav", "Cannot open"},
        {"empty.wav", "Cannot open"},
        {"notes.wav", "Cannot open"},
        {"silent.wav", "holds no audio"},
    };
    for (const Case& c : cases) {
        const std::string path = (d + "/" + c.name).toStdString();
        const std::string error = error_of([&] { AudioFileReader reader(path); });
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    }
    // The cut stream opens (its header is whole) and fails where it ends.
    const std::string cut = error_of([&] {
        AudioFileReader reader(flac);
        read_all(reader);
    });
    EXPECT_NE(cut.find("Cannot read '" + flac + "' at"), std::string::npos) << cut;
}

// A WAV cut short before it is opened reads what is there and says so; one
// cut short while open fails at the cut instead of playing silence.
TEST(AudioFileReader, TruncatedWav) {
    QTemporaryDir dir;
    const std::string path =
        write_source(dir.path(), "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 48000);
    // The header and the first half of the frames.
    const off_t half = static_cast<off_t>(QFileInfo(QString::fromStdString(path)).size()) - 24000 * 4;
    {
        AudioFileReader reader(path);
        ASSERT_EQ(::truncate(path.c_str(), half), 0);
        const std::string error = error_of([&] { read_all(reader); });
        EXPECT_NE(error.find("ends early"), std::string::npos) << error;
    }
    AudioFileReader reader(path);
    EXPECT_EQ(reader.frames(), 24000);
    EXPECT_NE(reader.warning().find("shorter than its header says"), std::string::npos) << reader.warning();
    EXPECT_EQ(read_all(reader).size(), 24000u);
}

namespace {
std::vector<float> test_frames(int channels, std::int64_t frames) {
    std::vector<float> data(static_cast<std::size_t>(channels * frames));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(0.9 * std::sin(0.001 * static_cast<double>(i * i % 100003)));
    return data;
}

std::vector<float> read_back(const std::string& path, SF_INFO& info) {
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f)
        return {};
    std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    return data;
}
}  // namespace

TEST(AudioFileWriter, WritesEachFormatUnderItsNameOnlyWhenFinished) {
    using Format = AudioFileWriter::Format;
    struct Case {
        Format format;
        int major;
        double tolerance;  // float exact, else about a 24-bit step
    };
    const Case cases[] = {
        {Format::WavFloat, SF_FORMAT_WAV, 0.0},
        {Format::WavPcm24, SF_FORMAT_WAV, 1.5 / 8388608.0},
        {Format::Flac, SF_FORMAT_FLAC, 1.5 / 8388608.0},
    };
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << AudioFileWriter::format_name(c.format) << ", " << channels << " ch");
            QTemporaryDir dir;
            const std::string path =
                (dir.path() + "/out" + AudioFileWriter::extension(c.format)).toStdString();
            // An older file of that name stays until the new one is whole.
            {
                std::ofstream old(path);
                old << "old";
            }
            const std::vector<float> data = test_frames(channels, 10000);
            AudioFileWriter writer(path, c.format, channels, 48000);
            writer.write(data.data(), 6000);
            writer.write(data.data() + 6000 * channels, 4000);
            EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), 3);
            writer.finish();
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

            SF_INFO info{};
            const std::vector<float> back = read_back(path, info);
            EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
            EXPECT_EQ(info.samplerate, 48000);
            ASSERT_EQ(info.channels, channels);
            ASSERT_EQ(back.size(), data.size());
            double worst = 0.0;
            for (std::size_t i = 0; i < data.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<double>(back[i]) - data[i]));
            EXPECT_LE(worst, c.tolerance);
            EXPECT_EQ(QFileInfo(QString::fromStdString(path)).permissions() & QFileDevice::ReadOther,
                      QFileDevice::ReadOther);
        }
    }
}

// A full disk, a folder that cannot exist, and a writer given up: the chosen
// name is left as it was and no temporary file stays behind.
TEST(AudioFileWriter, FailuresLeaveNothingUnderTheChosenName) {
    using Format = AudioFileWriter::Format;
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/saved.wav").toStdString();
    const std::vector<float> data = test_frames(2, 48000);
    for (Format format : {Format::WavFloat, Format::Flac}) {
        const std::string error = error_of([&] {
            AudioFileWriter writer(path, format, 2, 48000, AudioFileWriter::Commit::OnFinish, "/dev/full");
            for (int i = 0; i < 20; ++i)
                writer.write(data.data(), 48000);
            writer.finish();
        });
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    const std::string notFolder = path + "/inside.wav";
    std::ofstream(path) << "a regular file";
    const std::string error =
        error_of([&] { AudioFileWriter writer(notFolder, Format::WavFloat, 1, 48000); });
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    // Never renamed over a device or a folder.
    for (const char* target : {"/dev/null", "/tmp"}) {
        const std::string refused =
            error_of([&] { AudioFileWriter writer(target, Format::WavFloat, 1, 48000); });
        EXPECT_NE(refused.find("is not a regular file"), std::string::npos) << refused;
    }
    {
        AudioFileWriter writer((dir.path() + "/dropped.wav").toStdString(), Format::WavFloat, 1, 48000);
        writer.write(data.data(), 1000);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.wav"});
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
}

// A recording is readable up to its last write while still being written,
// as it would be after the process died.
TEST(AudioFileWriter, GrowingFileIsReadableAfterEveryWrite) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/rec.wav").toStdString();
    const std::vector<float> data = test_frames(2, 4800);
    AudioFileWriter writer(path, AudioFileWriter::Format::Rf64Float, 2, 48000,
                           AudioFileWriter::Commit::AsWritten);
    for (int block = 1; block <= 3; ++block) {
        writer.write(data.data(), 4800);
        AudioFileReader reader(path);
        EXPECT_EQ(reader.frames(), 4800 * block);
        EXPECT_EQ(reader.file_channels(), 2);
    }
    writer.finish();
    EXPECT_EQ(AudioFileReader(path).frames(), 14400);
}
