// A settings file written by an earlier release (tests/data/settings-release-1.conf,
// every view in a dock with values away from its defaults, held references
// and remembered settings) restores the same docks with the same values, and
// saving it again writes the same keys with the same values (and, beside
// them, only settings that a newer build declares: at their defaults, or at
// the value that keeps what the old file meant).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonValue>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>

#include "app/qmlregistration.h"
#include "core/settingsstore.h"
#include "docks/audiowidget.h"
#include "docks/dock.h"
#include "docks/widgetregistry.h"
#include "testdockhost.h"
#include "testutil.h"

using namespace veltrane;

namespace {

const QString kFixture = QStringLiteral("/tests/data/settings-release-1.conf");

// Every key below "Docks" with its value as the file spells it.
std::map<QString, QString> docks_group(QSettings& settings) {
    std::map<QString, QString> values;
    settings.beginGroup(QStringLiteral("Docks"));
    for (const QString& key : settings.allKeys()) {
        const QVariant v = settings.value(key);
        // A list reads back as text from the file, as a list from the
        // process's cache of it.
        QStringList items;
        if (v.userType() == QMetaType::QVariantList)
            for (const QVariant& item : v.toList())
                items << item.toString();
        else if (v.userType() == QMetaType::QStringList)
            items = v.toStringList();
        values[key] = items.isEmpty() ? v.toString() : items.join(QLatin1Char('|'));
    }
    settings.endGroup();
    return values;
}

}  // namespace

TEST(SettingsFile, AnEarlierReleasesFileRestoresTheSameDocksAndSavesTheSameValues) {
    app::register_qml_types();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in_path = dir.filePath(QStringLiteral("in.conf"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(test::source_dir()) + kFixture, in_path));
    QSettings in(in_path, QSettings::IniFormat);
    const std::map<QString, QString> stored = docks_group(in);
    ASSERT_GT(stored.size(), 40u);

    const QString out_path = dir.filePath(QStringLiteral("out.conf"));
    {
        test::TestDockHost host;
        in.beginGroup(QStringLiteral("Docks"));
        host.manager->restoreState(in);
        in.endGroup();
        // One dock per view kind, in the file's order.
        const QStringList names = in.value(QStringLiteral("Docks/dockNames")).toStringList();
        ASSERT_EQ(host.manager->docks.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(host.manager->docks[i]->objectName(), names[i]);
            EXPECT_EQ(host.manager->docks[i]->widgetId.value_or(-1),
                      in.value(QStringLiteral("Docks/%1/type").arg(names[i])).toInt());
        }

        // The values reached the analyses, as their exports describe them.
        struct Applied {
            int dock;
            const char* key;
            QJsonValue value;
        };
        const Applied applied[] = {
            {0, "time_range_ms", 25.5},
            {1, "fft_size", 2048},
            {1, "response_time_s", 1.0},
            {1, "weighting", "B"},
            {1, "level_scale", "Power (|X|²/N²)"},
            {2, "fft_size", 16384},
            {2, "time_range_s", 7.5},
            {2, "weighting", "C"},
            {3, "bands_per_octave", 6},
            {3, "response_time_s", 5.0},
            {5, "delay_range_s", 4.5},
            {5, "air_temperature_c", 12.5},
            {6, "response_time_s", 2.0},
            {6, "duration_s", 120.0},
            {7, "threshold_db", -55.5},
            {7, "duration_s", 30.0},
        };
        for (const Applied& a : applied) {
            const docks::ExportInfo info = host.manager->docks[a.dock]->audiowidget->export_info();
            const auto it = std::find_if(info.begin(), info.end(),
                                         [&](const auto& kv) { return kv.first == QLatin1String(a.key); });
            ASSERT_NE(it, info.end()) << a.key;
            EXPECT_EQ(it->second.toVariant().toString().toStdString(),
                      a.value.toVariant().toString().toStdString())
                << names[a.dock].toStdString() << " " << a.key;
        }

        QSettings out(out_path, QSettings::IniFormat);
        out.beginGroup(QStringLiteral("Docks"));
        host.manager->saveState(out);
        out.endGroup();
        out.sync();
        host.manager->take_down_all();
    }
    QSettings out(out_path, QSettings::IniFormat);
    const std::map<QString, QString> saved = docks_group(out);
    for (const auto& [key, value] : stored) {
        const auto it = saved.find(key);
        if (it == saved.end())
            ADD_FAILURE() << "not saved again: " << key.toStdString();
        else
            EXPECT_EQ(it->second.toStdString(), value.toStdString()) << key.toStdString();
    }
    // A key the file lacks is a setting added since, saved at its default:
    // what a fresh view of that dock's kind saves under it; or at the value
    // that keeps the old meaning (the old spectra were on the power scale).
    const std::map<QString, QString> kept_meaning = {{QStringLiteral("levelScale"), QStringLiteral("0")}};
    for (const auto& [key, value] : saved) {
        if (stored.count(key))
            continue;
        if (const auto kept = kept_meaning.find(key.section(QLatin1Char('/'), -1));
            kept != kept_meaning.end()) {
            EXPECT_EQ(value.toStdString(), kept->second.toStdString()) << key.toStdString();
            continue;
        }
        const QString dock = key.section(QLatin1Char('/'), 0, 0);
        const QString setting = key.section(QLatin1Char('/'), 1);
        const auto type = stored.find(dock + QStringLiteral("/type"));
        ASSERT_NE(type, stored.end()) << "new key outside a dock: " << key.toStdString();
        const docks::WidgetEntry& entry = docks::getWidgetById(type->second.toInt());
        ASSERT_TRUE(entry.factory) << key.toStdString();
        std::unique_ptr<docks::AudioWidget> fresh(entry.factory(nullptr));
        RememberedSettings defaults;
        fresh->saveState(defaults);
        EXPECT_TRUE(defaults.allKeys().contains(setting)) << "new key: " << key.toStdString();
        EXPECT_EQ(defaults.value(setting).toString().toStdString(), value.toStdString())
            << "new key not at its default: " << key.toStdString();
    }
}
