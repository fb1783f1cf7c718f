// The Theme's two palettes, read from the QML file the views use.
#include <gtest/gtest.h>

#include <QColor>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <cmath>
#include <memory>

#include "core/appearance.h"
#include "plotting/qmltypes.h"
#include "testutil.h"

using veltrane::Appearance;

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor& c) {
    // channel converts an sRGB component to linear light: values up to 0.04045 are divided by
    // 12.92, and larger ones follow the 2.4 power curve.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The ratio runs from 1 for equal colours to 21 for black on white, since (1 + 0.05)/(0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// A translucent colour laid over an opaque one.
QColor over(const QColor& top, const QColor& below) {
    // A standard alpha blend per channel: top·a + below·(1 − a). The lower colour's alpha is
    // ignored, so the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                            top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

class ThemeTest : public ::testing::Test {
protected:
    // The plotting QML types are registered once, before any test of the suite builds a component.
    static void SetUpTestSuite() { veltrane::plotting::registerQmlTypes(); }

    void SetUp() override {
        QQmlComponent component(&engine);
        // The component imports the QML directory from the source tree by file URL and exposes the
        // Theme singleton as a property, so each role can be read as an ordinary property.
        component.setData("import QtQuick 2.15\nimport \"file://" +
                              QByteArray::fromStdString(veltrane::test::source_dir()) +
                              "/src/qml\"\nQtObject { readonly property QtObject theme: Theme }\n",
                          QUrl());
        holder.reset(component.create());
        ASSERT_TRUE(holder) << component.errorString().toStdString();
        theme = holder->property("theme").value<QObject*>();
        ASSERT_NE(theme, nullptr);
    }
    // The appearance goes back to System, so a choice made by one test does not carry into the
    // next.
    void TearDown() override { Appearance::instance().setChoice(Appearance::Choice::System); }

    QColor role(const char* name) const {
        const QVariant v = theme->property(name);
        // A role the theme lacks gives an invalid QVariant and fails here, naming the role.
        EXPECT_TRUE(v.isValid()) << name;
        return v.value<QColor>();
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> holder;
    QObject* theme = nullptr;
};

}  // namespace

TEST_F(ThemeTest, BothPalettesNameTheSameRoles) {
    auto names = [&](const char* palette) {
        QStringList list;
        const QObject* p = theme->property(palette).value<QObject*>();
        // Starting at propertyOffset skips inherited properties such as objectName, so only the
        // palette's own roles are compared.
        for (int i = p->metaObject()->propertyOffset(); i < p->metaObject()->propertyCount(); ++i)
            list << p->metaObject()->property(i).name();
        list.sort();
        return list;
    };
    EXPECT_EQ(names("darkPalette"), names("lightPalette"));
    // This catches two palettes that match only because both are nearly empty.
    EXPECT_GT(names("lightPalette").size(), 30);
}

TEST_F(ThemeTest, TheLookFollowsTheAppearance) {
    Appearance::instance().setChoice(Appearance::Choice::Dark);
    EXPECT_EQ(role("plotBackground"), QColor("#0d0f12"));  // today's look
    Appearance::instance().setChoice(Appearance::Choice::Light);
    // The light look needs a bright plot background and near-black text.
    EXPECT_GT(luminance(role("plotBackground")), 0.8);
    EXPECT_LT(luminance(role("text")), 0.05);
    EXPECT_EQ(theme->property("curveColors").toList().size(), 4);
}

// Every text colour on every surface it is drawn on reads at 4.5:1 at least.
TEST_F(ThemeTest, TextContrastIsAtLeastFourAndAHalf) {
    const char* texts[] = {"text",         "textDim",     "title",       "accent",  "warning",
                           "targetWithin", "targetAbove", "targetBelow", "peakOver"};
    const char* surfaces[] = {"background", "plotBackground", "meterPanel",
                              "surfaceLow", "surface",        "toolbar"};
    for (auto choice : {Appearance::Choice::Dark, Appearance::Choice::Light}) {
        Appearance::instance().setChoice(choice);
        // The palette key only labels failure messages.
        const std::string palette = Appearance::key(choice).toStdString();
        for (const char* text : texts)
            for (const char* surface : surfaces)
                EXPECT_GE(contrast(role(text), role(surface)), 4.5)
                    << palette << ": " << text << " on " << surface;
        // Controls: their text on buttons and fields, a selection's text.
        for (const char* surface : {"button", "buttonRaised", "field"})
            EXPECT_GE(contrast(role("text"), role(surface)), 4.5) << palette << ": text on " << surface;
        // Selected text is drawn in the background colour on an accent fill.
        EXPECT_GE(contrast(role("background"), role("accent")), 4.5) << palette << ": selected text";
        // The read-out's box over the plot; the meters' overload sign.
        EXPECT_GE(contrast(role("accent"), over(role("readoutBackground"), role("plotBackground"))), 4.5)
            << palette << ": read-out";
        // The overload sign is coloured meterRed on the meter panel, so it must meet the same
        // 4.5:1 ratio.
        EXPECT_GE(contrast(role("meterRed"), role("meterPanel")), 4.5) << palette << ": overload sign";
    }
}
