// The secondary text colour (captions, hints, placeholders, table headings):
// at least 4.5 : 1 on every background of the window, yet lighter than the
// primary text; and the shared controls draw their hints in it.

#include "app/widgets/custom_theme.h"
#include "vlm_kit/src/ui/theme/vlm_color_scheme.h"

#include "qml_window.h"
#include "text_contrast.h"

#include <QColor>
#include <gtest/gtest.h>

namespace secondary_text_test {

using test_support::QmlWindow;
using test_support::textContrast;

std::string name(const QColor& colour) { return colour.name(QColor::HexRgb).toStdString(); }

TEST(SecondaryText, ReadsOnEveryBackgroundOfTheWindowAndStaysLighterThanThePrimaryText) {
    const QColor primary = QColor::fromRgba(CustomTheme::kPrimaryText);
    const QColor secondary = QColor::fromRgba(CustomTheme::kSecondaryText);
    const QList<QColor> backgrounds = CustomTheme::windowBackgrounds();
    ASSERT_TRUE(backgrounds.contains(QColor::fromRgba(CustomTheme::kWindowBackground)));
    ASSERT_TRUE(backgrounds.contains(QColor(Qt::white)));  // dialogs, menus
    for (const QColor& background : backgrounds) {
        SCOPED_TRACE(name(background));
        EXPECT_GE(ThemeDataEx::contrastRatio(secondary, background), 4.5);
        EXPECT_GT(ThemeDataEx::contrastRatio(primary, background), ThemeDataEx::contrastRatio(secondary, background) + 3)
            << "the secondary text stays clearly lighter";
    }
}

// Warning and error texts read on every background, and an interpreted
// payload's warning and error lines take them.
TEST(SecondaryText, WarningAndErrorTextsReadOnEveryBackgroundOfTheWindow) {
    CustomTheme theme;
    const struct {
        int level;
        QColor text;
    } cases[] = {{1, theme.warningText()}, {2, theme.errorText()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(theme.interpretationTextColor(c.level), c.text);
        for (const QColor& background : CustomTheme::windowBackgrounds()) {
            SCOPED_TRACE(name(background));
            EXPECT_GE(ThemeDataEx::contrastRatio(c.text, background), 4.5);
        }
    }
}

// The foundation library's fields read their own scheme: light and dark.
TEST(SecondaryText, TheLibrarysSchemesHaveAReadableVariantOfTheirText) {
    for (const bool dark : {false, true}) {
        const VlmColorScheme scheme = VlmColorScheme::forDark(dark);
        SCOPED_TRACE(dark ? "dark" : "light");
        ASSERT_TRUE(scheme.role(QStringLiteral("onSurfaceVariant")).isValid());
        for (const QColor& background : {scheme.surface, scheme.surfaceBright, scheme.surfaceContainerLowest,
                                         scheme.surfaceContainerHighest}) {
            SCOPED_TRACE(name(background));
            EXPECT_GE(ThemeDataEx::contrastRatio(scheme.onSurfaceVariant, background), 4.5);
            EXPECT_GT(ThemeDataEx::contrastRatio(scheme.onSurface, background),
                      ThemeDataEx::contrastRatio(scheme.onSurfaceVariant, background));
        }
    }
}

// Each hint of a shared control, drawn on the window's background.
TEST(SecondaryText, TheSharedControlsDrawTheirHintsAndPlaceholdersReadably) {
    QmlWindow host(R"(
        Column {
            width: 500
            spacing: 16
            Mqtt5Section { width: 500; title: "MQTT 5 properties"; enabled: false }
            VlmReactiveTextField { objectName: "empty"; width: 500; label: "Topic" }
            VlmReactiveTextField { objectName: "filled"; width: 500; label: "Topic"; Component.onCompleted: field.text = "a/b" }
            TextField { objectName: "plain"; placeholderText: "Filter"; placeholderTextColor: CustomTheme.secondaryText }
            CheckboxField { objectName: "unbound"; label: "No local" }
        }
    )");
    host.settle();
    ASSERT_EQ(host.window->color(), QColor::fromRgba(CustomTheme::kWindowBackground)) << "the Material light background";

    struct Case {
        const char* what;
        QQuickItem* item;
        const char* colour;
    };
    auto* empty = host.find("empty");
    auto* filled = host.find("filled");
    ASSERT_TRUE(empty && filled);
    auto* emptyInput = empty->property("field").value<QQuickItem*>();
    auto* filledInput = filled->property("field").value<QQuickItem*>();
    ASSERT_TRUE(emptyInput && filledInput);
    QQuickItem* floating = nullptr;
    for (QQuickItem* child : filledInput->childItems())
        if (child->inherits("QQuickText") && child->property("text").toString() == QLatin1String("Topic")) floating = child;
    const Case cases[] = {
        {"the MQTT 5 section's hint", host.find("mqtt5SectionHint"), "color"},
        {"a form field's placeholder", emptyInput, "placeholderTextColor"},
        {"a filled form field's label", floating, "color"},
        {"a text field's placeholder in the theme's colour", host.find("plain"), "placeholderTextColor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.item, nullptr);
        EXPECT_TRUE(c.item->isVisible());
        EXPECT_GE(textContrast(c.item, c.colour), 4.5);
    }

    // A check box bound to no control is a disabled control: its grey label
    // says so, and is exempt.
    EXPECT_FALSE(host.find("unbound")->property("interactive").toBool());
}

}  // namespace secondary_text_test
