/*
 * Checks theme data, icons, form rows, reactive fields, text items, a tool tip and a drawer by
 * what they show and report. Theme data is compared directly in C++, while the widget tests build
 * a scene from a QML string, fetch its items by objectName, and read results back from QML
 * properties or from a FormControl handed to the scene. Clicks and keys go in through the host,
 * and host.settle() runs where a result needs the event loop first. The translator is one shared
 * instance, so the test that fills its table empties it again at the end.
 */
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/icons/vlm_icons.h"
#include "vlm_kit/src/ui/theme/vlm_theme.h"

#include "qml_host.h"
#include "qt_message_capture.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace vlm_controls_test {

TEST(VlmThemeData, EqualityIsByValue) {
    std::unique_ptr<VlmThemeData> a(VlmThemeData::light());
    std::unique_ptr<VlmThemeData> b(VlmThemeData::light());
    std::unique_ptr<VlmThemeData> dark(VlmThemeData::dark(nullptr));
    // Two separately built light themes are different objects, so this can only hold if equals()
    // compares contents; equal objects must also give equal hashes.
    EXPECT_TRUE(a->equals(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->equals(dark.get()));
    // The change is made in a nested object: b stops matching a until a gets the same padding of
    // 16, which shows that equality reaches into the dialog theme and keeps no memory of edits.
    b->dialogThemeData()->setActionsPaddingAll(16);
    EXPECT_FALSE(a->equals(b.get()));
    a->dialogThemeData()->setActionsPaddingAll(16);
    EXPECT_TRUE(a->equals(b.get()));
    // The form row theme takes part in the comparison as well, so one differing string is enough
    // to make the themes unequal.
    a->formRowThemeData.gridSize = QStringLiteral("other");
    EXPECT_FALSE(a->equals(b.get()));
}

TEST(VlmThemeData, DialogThemeValuesAndColours) {
    std::unique_ptr<VlmThemeData> theme(VlmThemeData::light());
    const VlmDialogThemeData* d = theme->dialogThemeData();
    EXPECT_EQ(d->minWidth, 500);
    EXPECT_EQ(d->maxWidth, 600);
    EXPECT_EQ(d->minHeight, 120);
    EXPECT_EQ(d->headerIcon(0), 0);  // a form has no icon
    // The argument is the dialog kind as a number, the same numbering the header colour functions
    // take; 0 is the form.
    EXPECT_EQ(d->headerIcon(1), 0xF8B6);
    EXPECT_EQ(d->headerIcon(6), 0xE92B);
    EXPECT_EQ(d->headerBackgroundColor(2, false), QColor(0xFFFFE0B2u));
    EXPECT_EQ(d->headerForegroundColor(2, true), QColor(0xFFF57C00u));
    const VlmColorScheme light = VlmColorScheme::lightScheme();
    EXPECT_EQ(d->headerBackgroundColor(1, false), light.errorContainer);
    EXPECT_EQ(d->headerBackgroundColor(0, false), light.surfaceBright);
    // A scheme without the role falls back.
    VlmColorScheme bare = light;
    // A default-constructed QColor is invalid, which here stands for a role the scheme doesn't
    // have. The error header then resolves to the plain error colour and the form header to the
    // plain surface colour.
    bare.errorContainer = QColor();
    bare.surfaceBright = QColor();
    EXPECT_EQ(d->headerErrorBackgroundColor.resolve(bare), light.error);
    EXPECT_EQ(d->headerFormBackgroundColor.resolve(bare), light.surface);
    EXPECT_EQ(VlmLayoutGridConfig({8, 16}).toString(), "VlmLayoutGridConfig(gridWidth: 8, gridHeight: 16)");
}

TEST(VlmTheme, OfFindsNearestThemeAndEqualDataDoesNotNotify) {
    QmlHost host(R"(
        VlmTheme {
            objectName: "theme"
            anchors.fill: parent
            themeData: VlmThemeData { dialogThemeData: VlmDialogThemeData { actionsPadding: 16 } }
            Item {
                objectName: "inner"
                property real padding: VlmTheme.of.dialogThemeData.actionsPadding
            }
        }
        Item { objectName: "outside"; property bool darkTheme: VlmTheme.of.dark }
    )");
    auto* theme = host.find<VlmTheme>("theme");
    auto* inner = host.find<QQuickItem>("inner");
    // The attached lookup from inside the scene and the static of() must agree: the first yields
    // the value 16, the second the very same theme data object, not a copy.
    EXPECT_EQ(inner->property("padding").toDouble(), 16);
    EXPECT_EQ(VlmTheme::of(inner), theme->themeData());
    // No theme above: the default of the toolkit's brightness.
    auto* outside = host.find<QQuickItem>("outside");
    EXPECT_EQ(VlmTheme::of(outside), VlmTheme::defaultFor(VlmTheme::toolkitIsDark()));
    EXPECT_EQ(outside->property("darkTheme").toBool(), VlmTheme::toolkitIsDark());

    // The spy is attached after the scene is built, so it counts only the two assignments below
    // and not the initial one.
    QSignalSpy changes(theme, &VlmTheme::themeDataChanged);
    // A new object with the same contents: the pointer differs but the values don't, so
    // setThemeData() must stay silent and bindings aren't re-evaluated for nothing.
    auto* equal = new VlmThemeData(theme);
    equal->dialogThemeData()->setActionsPaddingAll(16);
    theme->setThemeData(equal);
    EXPECT_EQ(changes.count(), 0);
    auto* different = new VlmThemeData(theme);
    different->dialogThemeData()->setActionsPaddingAll(4);
    theme->setThemeData(different);
    EXPECT_EQ(changes.count(), 1);
    // The inner binding was never touched by the test; it reads 4 because the change signal made
    // it evaluate again.
    EXPECT_EQ(inner->property("padding").toDouble(), 4);
}

TEST(VlmIcons, DialogCodePointsHaveGlyphsOrStandIns) {
    QmlHost host;
    // An assertion that ends the test, since the glyph checks below mean nothing unless the font
    // is loaded.
    ASSERT_TRUE(VlmIcons::ensureFontLoaded());
    for (int cp : {0xF8B6, 0xF083, 0xE88E, 0xE8FD, 0xE92B, 0xE668})
        EXPECT_TRUE(VlmIcons::hasGlyph(VlmIcons::glyphFor(cp))) << std::hex << cp;
    // The font lacks these two code points, yet the loop above passes for them because glyphFor()
    // swaps in another icon: error_outline for 0xF8B6 and check for 0xE668. Code that draws an
    // icon therefore has to go through glyphFor() rather than use the raw number.
    EXPECT_FALSE(VlmIcons::hasGlyph(0xF8B6));
    EXPECT_FALSE(VlmIcons::hasGlyph(0xE668));
    EXPECT_EQ(VlmIcons::glyphFor(0xF8B6), VlmIcons::codePoint("error_outline"));
    EXPECT_EQ(VlmIcons::glyphFor(0xE668), VlmIcons::codePoint("check"));
    EXPECT_EQ(VlmIcons::codePoint("warning_amber"), 0xF083);
}

// Height follows from the line count alone: 1 x 72 = 72 although the child is 300 high, 2 x 72 =
// 144 around a child of 10, and 3 x 72 = 216 with no child at all. The first row sets no count, so
// the default is one line.
TEST(VlmFormRow, IsLinesTimes72HighWhateverItsParts) {
    QmlHost host(R"(
        Column {
            VlmFormRow { objectName: "one"; width: 400; Rectangle { width: 10; height: 300 } }
            VlmFormRow { objectName: "two"; lines: 2; width: 400; Rectangle { width: 10; height: 10 } }
            VlmFormRow { objectName: "three"; lines: 3; width: 400 }
        }
    )");
    EXPECT_EQ(host.find<QQuickItem>("one")->height(), 72);
    EXPECT_EQ(host.find<QQuickItem>("two")->height(), 144);
    EXPECT_EQ(host.find<QQuickItem>("three")->height(), 216);
}

TEST(VlmReactiveCheckboxField, LabelClickTogglesAndDisabledFieldIgnoresClicks) {
    QmlHost host(R"(
        property QtObject group: null
        VlmReactiveForm {
            width: 400
            formGroup: group
            VlmReactiveCheckboxField { objectName: "field"; formControlName: "privacyAccepted"; label: "I agree"; Layout.fillWidth: true }
        }
    )");
    FormGroup group;
    auto* control = group.addControl("privacyAccepted", new FormControl());
    // The form starts with a null group and gets the real one only now; settling lets the binding
    // run, after which the field finds its control by the name "privacyAccepted".
    host.root->setProperty("group", QVariant::fromValue<QObject*>(&group));
    host.settle();
    auto* field = host.find<QQuickItem>("field");
    auto* label = qvariant_cast<QQuickItem*>(field->property("labelItem"));
    auto* box = qvariant_cast<QQuickItem*>(field->property("box"));
    EXPECT_EQ(qvariant_cast<QObject*>(field->property("control")), control);

    host.click(label);  // an empty value becomes true
    EXPECT_EQ(control->value(), QVariant(true));
    EXPECT_TRUE(control->touched());
    EXPECT_TRUE(control->dirty());
    EXPECT_TRUE(box->property("checked").toBool());
    host.click(label);
    EXPECT_EQ(control->value(), QVariant(false));
    // The box and its label drive the same control, and a click on either must flip it exactly
    // once: empty, true, false, then true again.
    host.click(box);
    EXPECT_EQ(control->value(), QVariant(true));

    // Disabling from C++ has to reach the box in the scene, and the value from before is kept
    // while the field is disabled.
    control->disable();
    host.settle();
    EXPECT_FALSE(box->isEnabled());
    host.click(label);
    host.click(box);
    EXPECT_EQ(control->value(), QVariant(true));
}

TEST(VlmReactiveCheckboxField, WithoutEnclosingFormNamesTheField) {
    QmlHost host(R"(
        VlmReactiveCheckboxField { objectName: "field"; formControlName: "privacyAccepted"; label: "x" }
    )");
    auto* field = host.find<QQuickItem>("field");
    // The binding object keeps its problem as text, and that text has to carry the control name so
    // that a reader can tell which field is misplaced.
    const QString error = qvariant_cast<QObject*>(field->property("binding"))->property("error").toString();
    EXPECT_TRUE(error.contains("privacyAccepted")) << error.toStdString();
}

// A group handed to the field just after it is built (as a dialog hands its
// body the view model once loaded) binds it without a warning; a field that
// still has no group once the loop has turned says so, once.
TEST(VlmReactiveCheckboxField, AGroupThatArrivesLateBindsWithoutAWarning) {
    // Capturing starts before anything is created, so a warning given during construction would be
    // recorded too.
    test_support::QtMessageCapture messages;
    QmlHost host;
    std::unique_ptr<QObject> root(host.create(R"(
        import QtQuick
        import VlmKit
        Item {
            property QtObject group: null
            VlmReactiveCheckboxField { objectName: "late"; formGroup: group; formControlName: "loop"; label: "Loop" }
            VlmReactiveCheckboxField { objectName: "never"; y: 60; formControlName: "other"; label: "x" }
        }
    )"));
    // An object made by create() has no visual parent yet; without one it isn't part of the window
    // and the click below couldn't reach it.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(host.content());
    FormGroup group;
    auto* control = group.addControl("loop", new FormControl(false));
    // The group is set before the event loop turns for the first time, which is the window in
    // which a late group still counts as in time. Settling earlier would make the "loop" field
    // warn as well.
    root->setProperty("group", QVariant::fromValue<QObject*>(&group));
    host.settle();
    auto* field = root->findChild<QQuickItem*>("late");
    EXPECT_EQ(qvariant_cast<QObject*>(field->property("control")), control);
    host.click(qvariant_cast<QQuickItem*>(field->property("box")));
    EXPECT_EQ(control->value(), QVariant(true));
    EXPECT_TRUE(messages.warningsContaining("\"loop\"").isEmpty()) << messages.warnings().join('\n').toStdString();
    EXPECT_EQ(messages.warningsContaining("the field \"other\" has no enclosing reactive form").size(), 1)
        << messages.warnings().join('\n').toStdString();
}

TEST(VlmReactiveTextField, ShowsFirstErrorOnceTouched) {
    VlmTranslator::instance().setTable({{"vlm", QJsonObject{{"common", QJsonObject{{"fieldrequired", "Required"}}}}}}, {"en", {}});
    QmlHost host(R"(
        property QtObject ctl: null
        VlmReactiveTextField { objectName: "field"; width: 300; control: ctl }
        Button { objectName: "other"; y: 200; text: "x" }
    )");
    // An empty string fails the required validator from the start, so the control is invalid long
    // before its error text appears.
    FormControl control(QString(), {Validators::required()});
    host.root->setProperty("ctl", QVariant::fromValue<QObject*>(&control));
    host.settle();
    // The reactive field wraps the real input, which has to hold the focus itself to receive the
    // keys.
    auto* input = qvariant_cast<QQuickItem*>(host.find<QQuickItem>("field")->property("field"));
    input->forceActiveFocus();
    host.key(Qt::Key_A);
    host.key(Qt::Key_B);
    EXPECT_EQ(control.value().toString(), "ab");
    EXPECT_TRUE(control.dirty());
    for (int i = 0; i < 2; ++i) host.key(Qt::Key_Backspace);
    EXPECT_EQ(control.errorText(), "");  // not touched yet
    // Moving the focus elsewhere is what marks the control as touched; typing and deleting only
    // made it dirty.
    host.find<QQuickItem>("other")->forceActiveFocus();
    EXPECT_TRUE(control.touched());
    EXPECT_EQ(control.errorText(), "Required");
    // Empties the table so that "Required" doesn't leak into tests that run later in the same
    // process.
    VlmTranslator::instance().setTable({}, {"en", {}});
}

TEST(VlmMarkdownText, ShowsMarkupAsFormattingAndEverythingElseLiterally) {
    // Inside a raw string the \n reaches QML as an escape and becomes a line break there, so the
    // quote starts on its own line.
    QmlHost host(R"(
        VlmMarkdownText { objectName: "md"; width: 500; text: "a **b** <b>c</b> &amp;\n> quoted" }
    )");
    auto* md = host.find<QQuickItem>("md");
    const auto edits = QmlHost::descendants(md);
    QStringList shown;
    QList<bool> italic;
    for (QQuickItem* item : edits) {
        // The class name is matched by its start because QML may append a suffix to the name of a
        // type it extends.
        if (QString::fromLatin1(item->metaObject()->className()).startsWith("QQuickTextEdit")) {
            QTextDocument doc;
            // The text property may hold HTML. Passing it through a document gives the characters
            // a reader sees, so formatted "**b**" comes out as "b" while the literal "<b>c</b>"
            // keeps its tags.
            doc.setHtml(item->property("text").toString());
            shown << doc.toPlainText();
            italic << qvariant_cast<QFont>(item->property("font")).italic();
        }
    }
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "a b <b>c</b> &amp;");
    EXPECT_EQ(shown[1], "quoted");
    EXPECT_FALSE(italic[0]);
    EXPECT_TRUE(italic[1]);
}

TEST(VlmPlainText, NeverRendersMarkup) {
    QmlHost host(R"(
        VlmPlainText { objectName: "t"; text: "<img src=x><b>bold</b>" }
    )");
    auto* t = host.find<QQuickItem>("t");
    EXPECT_EQ(t->property("textFormat").toInt(), 0);  // Text.PlainText
}

TEST(VlmPlainToolTip, ShowsItsTextAsWrittenAndWrapsBeyondFourHundredPixels) {
    QmlHost host(R"(
        Item {
            objectName: "anchor"; width: 200; height: 40
            VlmPlainToolTip { objectName: "tip"; delay: 0 }
        }
    )");
    QObject* tip = host.find<QObject>("tip");
    ASSERT_NE(tip, nullptr);
    struct Case {
        QString text;
        bool wraps;
    };
    // The second text is 120 characters with spaces at positions 30 and 70, so it has words of 30,
    // 39 and 49 letters. It is too wide for one line but has places to break.
    const Case cases[] = {
        {QStringLiteral("acme <b>x<br><img src=y>"), false},
        {QString(120, QLatin1Char('w')).replace(30, 1, QLatin1Char(' ')).replace(70, 1, QLatin1Char(' ')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        tip->setProperty("text", c.text);
        QMetaObject::invokeMethod(tip, "open");
        host.settle(50);
        ASSERT_TRUE(tip->property("visible").toBool());
        auto* content = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->property("textFormat").toInt(), 0);  // Text.PlainText
        EXPECT_EQ(content->property("text").toString(), c.text);
        EXPECT_LE(tip->property("width").toDouble(), 400);
        EXPECT_EQ(content->property("lineCount").toInt() > 1, c.wraps);
        // The same tip serves both cases, so it is closed again before the next text is set and
        // opened.
        QMetaObject::invokeMethod(tip, "close");
        host.settle(50);
    }
}

TEST(VlmNavigationDrawer, InformationTileStaysAtTheBottom) {
    QmlHost host(R"(
        VlmNavigationDrawer {
            objectName: "drawer"
            width: 300; height: parent.height
            noticeText: "Notice"; websiteText: "example.com"; websiteUrl: "https://example.com"
            loadPackageInfo: false
            Repeater { model: 3; ItemDelegate { text: "Item " + index; Layout.fillWidth: true } }
        }
    )");
    QObject* drawer = host.find<QObject>("drawer");
    QMetaObject::invokeMethod(drawer, "open");
    // Leaves time for the drawer to slide in, so that positions are measured at rest.
    host.settle(400);
    auto* vm = qvariant_cast<QObject*>(drawer->property("viewmodel"));
    EXPECT_EQ(vm->property("informationLine").toString(), "Notice");
    QQuickItem* notice = nullptr;
    // The tile is found by the website text it shows; items without a text property give an empty
    // string and don't match.
    for (auto* item : QmlHost::descendants(qvariant_cast<QQuickItem*>(drawer->property("contentItem"))))
        if (item->property("text").toString() == "example.com") notice = item;
    ASSERT_NE(notice, nullptr);
    // Scene coordinates make the lower edge comparable with the window height. It should end 10
    // pixels above the bottom, give or take 2, although three other entries are in the drawer.
    const double bottom = notice->mapToScene(QPointF(0, notice->height())).y();
    EXPECT_NEAR(bottom, host.window->height() - 10, 2.0);
}

}  // namespace vlm_controls_test
