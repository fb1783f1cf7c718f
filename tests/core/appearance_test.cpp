/*
 * Tests the Appearance singleton. The user's choice and the desktop's lightness decide the screen
 * look. A live ExportLook adds the light-images setting for exported images and restores the
 * screen look when it ends. lightChanged is emitted only when the effective look flips, and stored
 * keys read back, with unknown words read as System.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/appearance.h"

using veltrane::Appearance;
using Choice = Appearance::Choice;

namespace {

// Appearance is a process-wide instance, so each test resets it to System, dark desktop and no
// light images.
class AppearanceTest : public ::testing::Test {
protected:
    void TearDown() override {
        a.setChoice(Choice::System);
        a.setSystemLight(false);
        a.setLightImages(false);
    }
    Appearance& a = Appearance::instance();
};

}  // namespace

TEST_F(AppearanceTest, TheChoiceTheDesktopAndTheExportDecideTheLook) {
    struct Case {
        Choice choice;
        bool systemLight, lightImages;
        bool screen, exported;
    };
    // By these cases, the screen is light for Light, or for System on a light desktop. An export
    // is light when the screen is, or when light images are on: Dark with light images gives dark
    // on screen but a light export.
    const Case cases[] = {
        {Choice::System, false, false, false, false}, {Choice::System, true, false, true, true},
        {Choice::Dark, true, false, false, false},    {Choice::Light, false, false, true, true},
        {Choice::Dark, false, true, false, true},     {Choice::System, true, true, true, true},
    };
    for (const Case& c : cases) {
        a.setChoice(c.choice);
        a.setSystemLight(c.systemLight);
        a.setLightImages(c.lightImages);
        const auto label = Appearance::key(c.choice).toStdString() + (c.systemLight ? " desktop light" : "") +
                           (c.lightImages ? " light images" : "");
        EXPECT_EQ(a.light(), c.screen) << label;
        {
            // While `look` lives, light() answers for export.
            const Appearance::ExportLook look;
            EXPECT_EQ(a.light(), c.exported) << label;
            // changed() tells whether the export look differs from the screen look.
            EXPECT_EQ(look.changed(), c.exported != c.screen) << label;
            // screenLight() keeps giving the screen look during the export.
            EXPECT_EQ(a.screenLight(), c.screen) << label;
        }
        EXPECT_EQ(a.light(), c.screen) << label << ", after the export";
    }
}

TEST_F(AppearanceTest, TellsOnlyRealChanges) {
    a.setChoice(Choice::Dark);
    QSignalSpy changed(&a, &Appearance::lightChanged);
    a.setSystemLight(true);  // not followed while Dark is chosen
    a.setChoice(Choice::Dark);
    EXPECT_EQ(changed.count(), 0);
    // Following the desktop, which is light by now, flips the look once, to true.
    a.setChoice(Choice::System);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    // Light was already the look, so nothing is emitted.
    a.setChoice(Choice::Light);
    EXPECT_EQ(changed.count(), 1);
    {
        // The export under Light is already light, so neither scope emits.
        const Appearance::ExportLook outer;
        const Appearance::ExportLook inner;  // nested exports: still the one look
    }
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppearanceTest, StoredWordsReadBackAndUnknownOnesAreSystem) {
    for (Choice c : {Choice::System, Choice::Dark, Choice::Light})
        EXPECT_EQ(Appearance::choiceFromKey(Appearance::key(c)), c);
    // Matching is exact: an empty word, a different case, an unknown word or a number all fall
    // back to System.
    for (const char* word : {"", "Light", "bright", "2"})
        EXPECT_EQ(Appearance::choiceFromKey(word), Choice::System) << word;
}
