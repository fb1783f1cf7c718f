/*
 * Checks that typed reads from a settings store convert stored text or mismatched values to the
 * requested type, and fall back to the given default when they cannot. RememberedSettings holds
 * values in memory. QSettingsStore wraps a QSettings already positioned at a group. The fixture
 * supplies a settings file, which one scope writes and another scope reads back.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <limits>

#include "core/settingsstore.h"
#include "testutil.h"

using veltrane::QSettingsStore;
using veltrane::RememberedSettings;

namespace {

// Values as the native file format hands them back (text) or as a
// careless edit leaves them: each reads as its value or as the default.
TEST(SettingsStore, MalformedValuesReadAsTheDefault) {
    RememberedSettings s;
    s.setValue("text_int", "12");
    s.setValue("text_float_int", "3.0");
    s.setValue("garbage", "twelve");
    s.setValue("list", QStringList{"1", "2"});
    // The surrounding spaces must not stop the value from reading as a double.
    s.setValue("text_double", " 2.5 ");
    s.setValue("nan", "nan");
    s.setValue("huge", 1e300);
    s.setValue("text_bool", "false");
    s.setValue("one", "1");

    EXPECT_EQ(s.value<int>("text_int", -1), 12);
    // "3.0" is accepted for an int because its value is integral.
    EXPECT_EQ(s.value<int>("text_float_int", -1), 3);
    EXPECT_EQ(s.value<int>("garbage", -1), -1);
    EXPECT_EQ(s.value<int>("list", -1), -1);
    // 1e300 does not fit in an int, so the default comes back.
    EXPECT_EQ(s.value<int>("huge", -1), -1);
    EXPECT_EQ(s.value<int>("missing", -1), -1);
    EXPECT_EQ(s.value<double>("text_double", 0.0), 2.5);
    EXPECT_EQ(s.value<double>("garbage", 7.0), 7.0);
    // A NaN is treated as malformed for a double, so the default 7.0 is returned.
    EXPECT_EQ(s.value<double>("nan", 7.0), 7.0);
    EXPECT_EQ(s.value<bool>("text_bool", true), false);
    // The text "1" reads as true, just as "false" reads as false.
    EXPECT_EQ(s.value<bool>("one", false), true);
    EXPECT_EQ(s.value<bool>("garbage", true), true);
    // A single string reads as a one-element list.
    EXPECT_EQ(s.value<QStringList>("text_int", {}), QStringList{"12"});
    EXPECT_EQ(s.value<QList<int>>("list", {}), (QList<int>{1, 2}));
    EXPECT_EQ(s.value<QList<int>>("garbage", {9}), QList<int>{9});
    // A list never reads as a string; the default is returned.
    EXPECT_EQ(s.value<QString>("list", "x"), "x");
}

class SettingsFile : public veltrane::test::SettingsFixture {};

// Through a real file the types are lost; the typed reads bring them back.
TEST_F(SettingsFile, ValuesSurviveTheFileAtTheirGroup) {
    {
        QSettings q("Veltrane", "Veltrane");
        q.beginGroup("Docks/Dock 0");
        QSettingsStore s(q);
        s.setValue("timeRange", 12.5);
        s.setValue("ids", QVariantList{3, 8});
        // A one-element list must come back as a list, not as a lone value.
        s.setValue("one", QVariantList{8});
        s.setValue("flag", true);
    }
    QSettings q("Veltrane", "Veltrane");
    q.beginGroup("Docks/Dock 0");
    QSettingsStore s(q);
    EXPECT_EQ(s.value<double>("timeRange", 0), 12.5);
    EXPECT_EQ(s.value<QList<int>>("ids", {}), (QList<int>{3, 8}));
    EXPECT_EQ(s.value<QList<int>>("one", {}), QList<int>{8});
    EXPECT_EQ(s.value<bool>("flag", false), true);
    // allKeys counts only the four keys under the open group.
    EXPECT_EQ(s.allKeys().size(), 4);
    EXPECT_TRUE(s.contains("flag"));
}

}  // namespace
