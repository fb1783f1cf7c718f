/*
 * Runs Veltrane::migrateSettings against the real settings store, one parameterised case at a
 * time. Each case clears the store and writes its starting values, then runs the migration through
 * a second QSettings, then opens a third to read the file back. The separate scopes destroy each
 * QSettings, which syncs it, before the next one opens, so the checks see what reached the file
 * and no cached values. The cases cover moving the CentralWidget group into a dock named central,
 * dropping docks that lack a usable type, and dock names that would address paths or the Docks
 * group's own keys.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "app/veltranemainwindow.h"
#include "testutil.h"

using veltrane::app::Veltrane;

namespace {

using Values = std::vector<std::pair<QString, QVariant>>;

// name becomes the test's name; expected lists keys with the values they must read, absent lists
// keys that must no longer exist.
struct MigrationCase {
    const char* name;
    Values before;
    Values expected;              // keys that must hold these values afterwards
    std::vector<QString> absent;  // keys that must be gone
};

// Each test gets one MigrationCase through GetParam.
class MigrateSettings : public veltrane::test::SettingsFixture,
                        public ::testing::WithParamInterface<MigrationCase> {};

}  // namespace

TEST_P(MigrateSettings, ConvertsOnTheRealStore) {
    const auto& c = GetParam();
    {
        QSettings s("Veltrane", "Veltrane");
        // The store is cleared so keys from an earlier case cannot reach this one.
        s.clear();
        for (const auto& [k, v] : c.before)
            s.setValue(k, v);
    }
    {
        QSettings s("Veltrane", "Veltrane");
        Veltrane::migrateSettings(s);
    }
    QSettings s("Veltrane", "Veltrane");  // read back from the file
    for (const auto& [k, v] : c.expected) {
        const QVariant got = s.value(k);
        // Lists are compared as lists; anything else is compared by its string form, so a stored 3
        // matches an expected 3 whatever type the file reads back as.
        if (v.userType() == QMetaType::QStringList)
            EXPECT_EQ(got.toStringList(), v.toStringList()) << k.toStdString();
        else
            EXPECT_EQ(got.toString(), v.toString()) << k.toStdString();
    }
    // A key that still exists fails even when its value is empty.
    for (const auto& k : c.absent)
        EXPECT_FALSE(s.contains(k)) << k.toStdString();
}

// Some cases worked through: in ExistingCentralDockIsKept, central already has type 5, so
// CentralWidget/x is not copied into it and the old keys still go. In DocksWithoutTypeAreDropped,
// b has type 0, c has none and d's type is not a number, so only a stays. In the path case, only
// "a" stays in the list, while the keys under Docks/a/b, lastSettings and widgetIdStack stay
// untouched. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MigrateSettings,
    ::testing::Values(
        MigrationCase{"EmptyStoreStaysEmpty", {}, {}, {"Docks/dockNames", "Docks/central/type"}},
        MigrationCase{"CentralWidgetBecomesFirstDock",
                      {{"CentralWidget/type", 3},
                       {"CentralWidget/fftSize", 8},
                       {"Docks/dockNames", QStringList{"dock 1"}},
                       {"Docks/dock 1/type", 2}},
                      {{"Docks/central/type", 3},
                       {"Docks/central/fftSize", 8},
                       {"Docks/dockNames", QStringList{"central", "dock 1"}}},
                      {"CentralWidget/type", "CentralWidget/fftSize"}},
        MigrationCase{"CentralWidgetWithoutDockList",
                      {{"CentralWidget/type", 1}},
                      {{"Docks/central/type", 1}, {"Docks/dockNames", QStringList{"central"}}},
                      {"CentralWidget/type"}},
        MigrationCase{"ExistingCentralDockIsKept",
                      {{"CentralWidget/type", 3},
                       {"CentralWidget/x", 1},
                       {"Docks/central/type", 5},
                       {"Docks/dockNames", QStringList{"central"}}},
                      {{"Docks/central/type", 5}, {"Docks/dockNames", QStringList{"central"}}},
                      {"CentralWidget/type", "Docks/central/x"}},
        MigrationCase{"DocksWithoutTypeAreDropped",
                      {{"Docks/dockNames", QStringList{"a", "b", "c", "d"}},
                       {"Docks/a/type", 2},
                       {"Docks/b/type", 0},
                       {"Docks/b/k", 7},
                       {"Docks/d/type", "not a number"}},
                      {{"Docks/dockNames", QStringList{"a"}}, {"Docks/a/type", 2}},
                      {"Docks/b/type", "Docks/b/k", "Docks/d/type"}},
        MigrationCase{"SingleNameReadsAsList",
                      {{"Docks/dockNames", QString("a")}, {"Docks/a/type", 4}},
                      {{"Docks/dockNames", QStringList{"a"}}},
                      {}},
        MigrationCase{"MalformedListReadsAsEmpty",
                      {{"Docks/dockNames", 42}, {"Docks/a/type", 4}},
                      {{"Docks/dockNames", QStringList{}}, {"Docks/a/type", 4}},
                      {}},
        MigrationCase{"EmptyNameNeverWipesTheDocks",
                      {{"Docks/dockNames", QStringList{"", "a"}}, {"Docks/a/type", 4}},
                      {{"Docks/dockNames", QStringList{"a"}}, {"Docks/a/type", 4}},
                      {}},
        // Names the store reads as paths, or as the group's own keys: their
        // groups would be other docks', or the whole "Docks" group.
        MigrationCase{"PathAndReservedNamesNeverWipeOtherSettings",
                      {{"Docks/dockNames", QStringList{"/", "//", "a/", "/a", "a/b", "\\", "x\\y", "a",
                                                       "lastSettings", "widgetIdStack", "dockNames"}},
                       {"Docks/a/type", 4},
                       {"Docks/a/b/type", 0},
                       {"Docks/lastSettings/7/gain", 2.5},
                       {"Docks/widgetIdStack", QStringList{"7"}}},
                      {{"Docks/dockNames", QStringList{"a"}},
                       {"Docks/a/type", 4},
                       {"Docks/a/b/type", 0},
                       {"Docks/lastSettings/7/gain", 2.5},
                       {"Docks/widgetIdStack", QStringList{"7"}}},
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });
