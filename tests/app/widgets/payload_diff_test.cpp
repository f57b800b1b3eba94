// The payload difference view, the form check box and the MQTT 5 section,
// rendered offscreen in a window of their own.

#include "app/common/utils/json_diff.h"
#include "app/ombrix_ui.h"
#include "app/widgets/payload_diff_model.h"
#include "app/widgets/custom_theme.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "test_values.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace payload_diff_test {

// A window holding the body under test, with the module "Ombrix" and the
// English tables.
class Scene {
public:
    // Builds a complete ApplicationWindow from the QML snippet and returns once it is exposed and
    // settled. Failures are thrown because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor; the test then fails with the message.
    explicit Scene(const QByteArray& body, int width = 600, int height = 400) {
        static const bool once = [] {
            // The style has to be chosen before the first QML that imports Qt Quick Controls is
            // loaded, and it holds for the whole process. Hence the static initialiser, which runs
            // for the first Scene and is skipped for later ones.
            QQuickStyle::setStyle(QStringLiteral("Material"));
            VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                               VlmTranslator::fallbackLocale());
            return true;
        }();
        Q_UNUSED(once);
        // Each Scene has an engine of its own, so this is done per instance and before the
        // component is compiled, since the source imports Ombrix.
        ombrixUiInitialise(engine);
        QQmlComponent component(&engine);
        // The body is pasted straight into the ApplicationWindow, so properties it declares become
        // properties of root. Tests use this to drive bindings with root->setProperty(). The URL
        // gives the source a name and a base; the text itself comes from the string.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport VlmKit\nimport Ombrix\n"
                          "ApplicationWindow {\n width: " + QByteArray::number(width) + "; height: " +
                              QByteArray::number(height) + "\n visible: true\n" + body + "\n}\n",
                          QUrl(QStringLiteral("qrc:/test/scene.qml")));
        root.reset(component.create());
        if (!root) throw std::runtime_error(component.errorString().toStdString());
        window = qobject_cast<QQuickWindow*>(root.get());
        // Keyboard tests need the window active, as an item gets active focus in an active window.
        window->requestActivate();
        if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("window not exposed");
        settle();
    }

    // findChild() follows QObject parents, not the visual tree, and gives null when no object has
    // the name. For items that a list creates as delegates use itemsNamed(), which goes through
    // childItems().
    template <typename T = QQuickItem>
    T* find(const QString& name) const { return root->findChild<T*>(name); }
    void click(QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A failed ASSERT leaves this helper only. The calling test is marked as failed but
        // carries on after the click.
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, modifiers, centre.toPoint());
        settle();
    }
    // Waiting runs the event loop, so that bindings, layouts and newly created delegates catch up
    // before a test reads geometry or colours.
    void settle(int ms = 30) { QTest::qWait(ms); }

    // The engine is declared before root because members are destroyed in reverse order: the QML
    // objects must be gone before the engine that made them. The window pointer is root itself
    // under another type and owns nothing.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
};

using test_support::json;

// The visual descendants of `item` with the object name `name`.
QList<QQuickItem*> itemsNamed(QQuickItem* item, const QString& name) {
    // Depth first, starting below `item`, which is not tested itself. A match does not end the
    // descent, so nested items of the same name are found too.
    QList<QQuickItem*> out;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) out.append(child);
        out.append(itemsNamed(child, name));
    }
    return out;
}

// QRgb values are 0xAARRGGBB, so these marks are translucent: alpha 0x38 is 56 of 255, about 22
// percent; 0x2E about 18; 0x4C about 30. The tests compare them exactly with the colours of the
// rows. None is 0, which leaves 0 free to mean "no mark" in the tables below.
constexpr QRgb kAdded = 0x3843A047;
constexpr QRgb kRemoved = 0x2EE53935;
constexpr QRgb kChanged = 0x4CFFB300;

// A view of two payloads passed from C++ as decoded values.
class DiffView : public ::testing::Test {
protected:
    // Makes a fresh window for every call, so cases in a loop do not influence one another. The
    // previous scene is destroyed here: items, the model and the list obtained before the call
    // must not be used after it.
    void show(const ordered_json& oldValue, const ordered_json& newValue, const QString& side, int height = 400) {
        scene = std::make_unique<Scene>("PayloadDiffView { objectName: 'view'; anchors.fill: parent }", 600, height);
        view = scene->find("view");
        view->setProperty("side", side);
        // The values travel as ordered_json inside the QVariant, so a JSON string stays a string
        // and object members keep their order.
        view->setProperty("oldValue", QVariant::fromValue(oldValue));
        view->setProperty("newValue", QVariant::fromValue(newValue));
        scene->settle();
        // Model and list are read after settling, when the view has taken in both values.
        model = qvariant_cast<PayloadDiffModel*>(view->property("model"));
        list = qvariant_cast<QQuickItem*>(view->property("listView"));
    }
    // Gives the delegate of a row, or null when the list has not built one because the row is out
    // of view. The method is invoked by name since the ListView class is not public C++ API.
    QQuickItem* line(int row) const {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item;
    }
    // The delegates expose their inner items as properties (textItem, noteItem, content), and this
    // reads one of them.
    QQuickItem* part(QQuickItem* item, const char* name) const { return qvariant_cast<QQuickItem*>(item->property(name)); }
    QList<QQuickItem*> blocks() const {
        QList<QQuickItem*> out;
        for (QQuickItem* b : itemsNamed(view, QStringLiteral("payloadDiffBlock")))
            if (b->isVisible()) out.append(b);
        // The order of child items need not be the order on screen, so the blocks are sorted by y.
        // Index 0 is then the upper block, as the expectations assume.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }

    std::unique_ptr<Scene> scene;
    QQuickItem* view = nullptr;
    PayloadDiffModel* model = nullptr;
    QQuickItem* list = nullptr;
};

// A block without a mark holds an empty optional and is expected to have a fully transparent
// background.
struct TextCase {
    const char* name;
    ordered_json oldValue;
    ordered_json newValue;
    QString side;
    // The blocks top to bottom: text and mark.
    std::vector<std::pair<QString, std::optional<QRgb>>> blocks;
};

TEST_F(DiffView, TextModeBlocks) {
    // Text blocks appear as soon as one of the two values is a scalar: an object against a string
    // is shown as its compact JSON. Without a side, differing values give two blocks, removed
    // above added; with a side there is one block, marked as changed only if the values differ.
    const std::vector<TextCase> cases = {
        {"object against text", json(R"({"a":1,"b":[true,null]})"), "offline", "",
         {{R"({"a":1,"b":[true,null]})", kRemoved}, {"offline", kAdded}}},
        {"equal texts", "same text", "same text", "", {{"same text", std::nullopt}}},
        {"5 against 6", 5, 6, "", {{"5", kRemoved}, {"6", kAdded}}},
        {"array against number", json("[1,2]"), 3.5, "", {{"[1,2]", kRemoved}, {"3.5", kAdded}}},
        {"side old of differing texts", "before", "after", "old", {{"before", kChanged}}},
        {"side current of differing texts", "before", "after", "current", {{"after", kChanged}}},
        {"side old of equal values", 7, 7, "old", {{"7", std::nullopt}}},
        {"text against JSON null", "x", nullptr, "", {{"x", kRemoved}, {"null", kAdded}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.oldValue, c.newValue, c.side);
        EXPECT_FALSE(model->jsonMode());
        EXPECT_FALSE(list->isVisible());
        const QList<QQuickItem*> shown = blocks();
        // This has to be an ASSERT, because the loop below indexes the expected blocks by the
        // position of the shown ones.
        ASSERT_EQ(shown.size(), qsizetype(c.blocks.size()));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QQuickItem* text = part(shown[i], "textItem");
            EXPECT_EQ(text->property("text").toString(), c.blocks[size_t(i)].first);
            // A short text shows whole, on its mark.
            EXPECT_GE(shown[i]->height(), text->height());
            EXPECT_GE(text->mapToItem(shown[i], QPointF(0, 0)).y(), 0);
            const QColor background = shown[i]->property("color").value<QColor>();
            // An empty optional compares unequal to kRemoved, so the strike-out check below also
            // expects unmarked text to be plain.
            const auto expected = c.blocks[size_t(i)].second;
            if (expected) EXPECT_EQ(background.rgba(), *expected);
            else EXPECT_EQ(background.alpha(), 0);
            // Removed text is struck through, nothing else is.
            EXPECT_EQ(text->property("font").value<QFont>().strikeOut(), expected == kRemoved);
            EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 13);
        }
        if (shown.size() == 2) {
            // One above the other, 8 apart.
            EXPECT_EQ(shown[1]->y(), shown[0]->y() + shown[0]->height() + 8);
        }
    }
}

TEST_F(DiffView, TwoLongTextsShareTheHeightAndScroll) {
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QStringLiteral("line %1\n").arg(i);
    show(ordered_json(longText.toStdString()), "short", "", 400);
    const QList<QQuickItem*> shown = blocks();
    ASSERT_EQ(shown.size(), 2);
    // The 400 high view loses the gap of 8 and is halved, so neither block may take more than 196
    // while both are shown.
    EXPECT_LE(shown[0]->height(), (400 - 8) / 2.0);
    EXPECT_GT(part(shown[0], "textItem")->height(), shown[0]->height());  // scrolls
    EXPECT_LT(shown[1]->height(), 60);  // a short text keeps its own height
}

TEST_F(DiffView, EqualObjectsWithoutSideAreUnmarked) {
    const ordered_json value = json(R"({"id":4,"tags":["a","b"],"pos":{"x":1.5,"y":-2}})");
    show(value, value, "");
    ASSERT_TRUE(model->jsonMode());
    ASSERT_TRUE(list->isVisible());
    const int rows = model->rowCount();
    // Counted by hand: the outer braces are 2 lines, "id" is 1, "tags" with its two elements and
    // closing bracket 4, "pos" with its two members and closing brace 4, together 11.
    ASSERT_EQ(rows, 11);
    for (int row = 0; row < rows; ++row) {
        QQuickItem* item = line(row);
        ASSERT_NE(item, nullptr) << row;
        EXPECT_EQ(item->property("color").value<QColor>().alpha(), 0) << row;
        EXPECT_FALSE(part(item, "noteItem")->isVisible()) << row;
        EXPECT_FALSE(part(item, "textItem")->property("font").value<QFont>().strikeOut()) << row;
    }
}

TEST_F(DiffView, ChangedValuesAreNotedWithTheOtherSide) {
    const ordered_json older = json(R"({"state":"idle","speed":2,"gone":true})");
    const ordered_json newer = json(R"({"state":"busy","speed":2,"extra":[1]})");
    const VlmTranslator& tr = VlmTranslator::instance();
    // One row per display mode. The length of marks is also the expected number of lines, so a
    // missing or surplus line fails before the colours are compared.
    struct Case {
        QString side;
        QString changedLine;
        QString note;
        std::vector<QRgb> marks;  // per line, 0 for none
    };
    // The old side has 5 lines: brace, state, speed, gone, brace. The current side has 7, because
    // the added array "extra" takes three lines, all marked. The combined view adds the lost
    // member "gone" before the closing brace, which makes 8. The note names the value of the other
    // side: "busy" beside the old line, "idle" beside the current one.
    const std::vector<Case> cases = {
        {"old", R"("state": "idle",)", tr.t("payloaddiff.now.label", QVariantList{R"("busy")"}),
         {0, kChanged, 0, kRemoved, 0}},
        {"current", R"("state": "busy",)", tr.t("payloaddiff.was.label", QVariantList{R"("idle")"}),
         {0, kChanged, 0, kAdded, kAdded, kAdded, 0}},
        // Combined: the current side with what it lost, noted as "was".
        {"", R"("state": "busy",)", tr.t("payloaddiff.was.label", QVariantList{R"("idle")"}),
         {0, kChanged, 0, kAdded, kAdded, kAdded, kRemoved, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side.toStdString());
        show(older, newer, c.side);
        ASSERT_TRUE(model->jsonMode());
        ASSERT_EQ(model->rowCount(), int(c.marks.size()));
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem* item = line(row);
            ASSERT_NE(item, nullptr);
            const QColor background = item->property("color").value<QColor>();
            if (c.marks[size_t(row)]) EXPECT_EQ(background.rgba(), c.marks[size_t(row)]) << row;
            else EXPECT_EQ(background.alpha(), 0) << row;
            EXPECT_EQ(part(item, "textItem")->property("font").value<QFont>().strikeOut(),
                      c.marks[size_t(row)] == kRemoved) << row;
        }
        QQuickItem* changed = line(1);
        EXPECT_EQ(part(changed, "textItem")->property("text").toString(), c.changedLine);
        QQuickItem* note = part(changed, "noteItem");
        EXPECT_TRUE(note->isVisible());
        // The note brings its own two leading spaces, which keep it apart from the value it
        // follows.
        EXPECT_EQ(note->property("text").toString(), QStringLiteral("  ") + c.note);
        EXPECT_TRUE(note->property("font").value<QFont>().italic());
        EXPECT_FALSE(part(line(0), "noteItem")->isVisible());
    }
}

// A translucent colour (a row's mark, a text) over an opaque one, as the
// window composes them.
QColor over(const QColor& surface, const QColor& mark) {
    // Plain source-over blending, per channel. Example: kAdded on white has a = 56/255, so its red
    // 0x43 (67) becomes 255 * 199/255 + 67 * 56/255, about 214. The result is opaque and can serve
    // as the surface for a further call.
    const double a = mark.alphaF();
    auto mix = [a](double under, double top) { return under * (1 - a) + top * a; };
    return QColor::fromRgbF(float(mix(surface.redF(), mark.redF())), float(mix(surface.greenF(), mark.greenF())),
                            float(mix(surface.blueF(), mark.blueF())));
}

// Every text of the view, on every kind of row, reads at 4.5 : 1 at least
// against its own row: the line's value and the note beside a changed value
// (JSON), the blocks (text), and selected text on its selection.
TEST_F(DiffView, EveryTextReadsAtFourAndAHalfToOneOnItsRow) {
    const ordered_json older = json(R"({"state":"idle","speed":2,"gone":true})");
    const ordered_json newer = json(R"({"state":"busy","speed":2,"extra":[1]})");
    struct Case {
        const char* kind;  // of the row, "note" for the note beside a changed value
        ordered_json oldValue;
        ordered_json newValue;
        QString side;
    };
    // Each entry picks a kind of row to look at within a comparison. An empty kind stands for the
    // unmarked rows, such as the braces and the equal "speed".
    const std::vector<Case> cases = {
        {"added", older, newer, "current"},    {"removed", older, newer, "old"},
        {"changed", older, newer, "old"},      {"changed", older, newer, "current"},
        {"note", older, newer, "old"},         {"note", older, newer, "current"},
        {"note", older, newer, ""},            {"", older, newer, ""},
        {"removed", "before", "after", ""},    {"added", "before", "after", ""},
        {"changed", "before", "after", "old"}, {"", "same", "same", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " / side " + c.side.toStdString() + " / " + c.oldValue.dump());
        show(c.oldValue, c.newValue, c.side);
        // What the window draws under the view.
        const QColor surface = scene->window->color();
        // over() ignores the alpha of its surface, so the contrast would be computed from a wrong
        // colour if the window were translucent.
        ASSERT_EQ(surface.alpha(), 255);
        // A note has no row kind of its own: it sits on a row of kind "changed", so those rows are
        // searched for it.
        const QString rowKind = QString::fromLatin1(c.kind) == QLatin1String("note") ? QStringLiteral("changed")
                                                                                     : QString::fromLatin1(c.kind);
        int checked = 0;
        // Blends twice: first the row's mark over the window, then the text over that result, as
        // the text colour may be translucent as well. The contrast is taken between the two
        // blended colours, not the raw properties.
        auto expectReadable = [&](QQuickItem* text, const QColor& row) {
            const QColor colour = text->property("color").value<QColor>();
            const QColor under = over(surface, row);
            EXPECT_GE(ThemeDataEx::contrastRatio(over(under, colour), under), 4.5)
                << colour.name(QColor::HexArgb).toStdString() << " on " << under.name().toStdString();
            // Selected, the text reads on the selection's colour too.
            const QColor selection = text->property("selectionColor").value<QColor>();
            EXPECT_GE(ThemeDataEx::contrastRatio(text->property("selectedTextColor").value<QColor>(), selection), 4.5);
            ++checked;
        };
        if (model->jsonMode()) {
            for (int row = 0; row < model->rowCount(); ++row) {
                QQuickItem* item = line(row);
                // Needs all lines built, which works because these payloads have at most 8 lines
                // in a view 400 high.
                ASSERT_NE(item, nullptr);
                if (item->property("kind").toString() != rowKind) continue;
                const QColor background = item->property("color").value<QColor>();
                QQuickItem* note = part(item, "noteItem");
                if (QLatin1String(c.kind) == QLatin1String("note")) {
                    // A hidden note is not counted, so a view that stopped showing notes ends with
                    // checked at 0 and fails below.
                    if (!note->isVisible()) continue;
                    const QColor colour = note->property("color").value<QColor>();
                    const QColor under = over(surface, background);
                    EXPECT_GE(ThemeDataEx::contrastRatio(over(under, colour), under), 4.5)
                        << colour.name(QColor::HexArgb).toStdString() << " on " << under.name().toStdString();
                    ++checked;
                } else {
                    expectReadable(part(item, "textItem"), background);
                }
            }
        } else {
            for (QQuickItem* block : blocks()) {
                if (block->property("kind").toString() != rowKind) continue;
                expectReadable(part(block, "textItem"), block->property("color").value<QColor>());
            }
        }
        // Without this count a case whose kind of row never appears would pass without having
        // measured a single colour.
        EXPECT_GT(checked, 0) << "no text on such a row";
    }
}

TEST_F(DiffView, LinesAreInsetByTheirIndent) {
    show(json(R"({"a":{"b":[1]}})"), json(R"({"a":{"b":[1]}})"), "");
    ASSERT_EQ(model->rowCount(), 7);
    // The lines are {, "a": {, "b": [, 1, ], }, }. A closing bracket is indented like the line
    // that opened it.
    const std::vector<int> indents = {0, 1, 2, 3, 2, 1, 0};
    for (int row = 0; row < 7; ++row) {
        QQuickItem* item = line(row);
        QQuickItem* content = part(item, "content");
        EXPECT_EQ(item->property("indent").toInt(), indents[size_t(row)]);
        // 16 per level plus a fixed 4: the innermost value at indent 3 starts at x = 52.
        // Vertically the content has 1 above and 1 below, hence the height plus 2.
        EXPECT_EQ(content->x(), 16 * indents[size_t(row)] + 4) << row;
        EXPECT_EQ(content->y(), 1);
        EXPECT_EQ(item->height(), content->height() + 2);
        EXPECT_EQ(item->width(), list->width());
    }
}

TEST_F(DiffView, LongListsBuildOnlyTheLinesInView) {
    ordered_json many = ordered_json::array();
    for (int i = 0; i < 5000; ++i) many.push_back(i);
    show(many, many, "", 300);
    // 5000 elements and the two brackets. The model holds them all; it is the list that must stay
    // lazy.
    EXPECT_EQ(model->rowCount(), 5002);
    const auto built = itemsNamed(list, QStringLiteral("payloadDiffLine"));
    // The lower bound proves that lines were drawn at all, the upper one is generous for a view
    // 300 high yet far below 5002.
    EXPECT_GT(built.size(), 5);
    EXPECT_LT(built.size(), 100);
}

TEST_F(DiffView, SelectionAcrossLinesCopiesIndentedText) {
    show(json(R"({"a":1,"b":{"c":true}})"), json(R"({"a":1,"b":{"c":true}})"), "");
    // {  /  "a": 1,  /  "b": {  /  "c": true  /  },  /  }
    model->startSelection(1, 5);
    // Columns count within the line's own text, without the indent. In `"a": 1,` column 5 is the
    // digit, and in `"c": true` the first 3 characters are `"c"`. The copied text regains the
    // indent, two spaces per level, on the lines after the first; the first starts in mid-line and
    // gets none.
    model->extendSelection(3, 3);
    scene->settle();
    EXPECT_EQ(model->selectedText(), QStringLiteral("1,\n  \"b\": {\n    \"c\""));
    // The shown selection follows the model, line by line.
    EXPECT_EQ(part(line(1), "textItem")->property("selectedText").toString(), QStringLiteral("1,"));
    EXPECT_EQ(part(line(2), "textItem")->property("selectedText").toString(), QStringLiteral("\"b\": {"));
    EXPECT_EQ(part(line(3), "textItem")->property("selectedText").toString(), QStringLiteral("\"c\""));
    // The line after the end of the selection must show nothing selected.
    EXPECT_EQ(part(line(4), "textItem")->property("selectedText").toString(), QString());

    // Backwards from the anchor works the same.
    model->startSelection(3, 3);
    model->extendSelection(1, 5);
    EXPECT_EQ(model->selectedText(), QStringLiteral("1,\n  \"b\": {\n    \"c\""));

    // Ctrl+A and Ctrl+C from the keyboard put every line on the clipboard.
    scene->click(line(0));
    // Select-all replaces the selection made above, so the clipboard must hold the whole document,
    // including the outer braces and the indents.
    QTest::keyClick(scene->window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(scene->window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  }\n}"));
}

TEST_F(DiffView, DraggingSelectsFromLineToLine) {
    show(json(R"({"a":1,"b":2})"), json(R"({"a":1,"b":2})"), "");
    QQuickItem* first = part(line(1), "textItem");
    QQuickItem* last = part(line(2), "textItem");
    // Half a pixel inside the left edge of the first line and the right edge of the last, so that
    // the drag covers both texts from first to last character.
    const QPoint from = first->mapToScene(QPointF(0.5, first->height() / 2)).toPoint();
    const QPoint to = last->mapToScene(QPointF(last->width() - 0.5, last->height() / 2)).toPoint();
    QTest::mousePress(scene->window, Qt::LeftButton, Qt::NoModifier, from);
    // The pointer goes over an intermediate point, so that the drag arrives as a series of moves
    // rather than as a jump to the end.
    QTest::mouseMove(scene->window, (from + to) / 2);
    QTest::mouseMove(scene->window, to);
    QTest::mouseRelease(scene->window, Qt::LeftButton, Qt::NoModifier, to);
    scene->settle();
    // Unlike a selection that starts in mid-line, one from column 0 brings along the indent of its
    // first line.
    EXPECT_EQ(model->selectedText(), QStringLiteral("  \"a\": 1,\n  \"b\": 2"));
}

TEST(PayloadDiffModel, QmlValuesKeepTheirKindsAndOrder) {
    // Here the values are written in QML, so they reach the view as JS values and not as
    // ordered_json as in DiffView::show(). The second view gets no size, which does not matter
    // because its model is read and not its items.
    Scene scene(R"(
        PayloadDiffView { objectName: "objects"; anchors.fill: parent
            oldValue: ({ z: 1, a: [1, 2] }); newValue: ({ z: 1, a: [1, 2], m: "x" }) }
        PayloadDiffView { objectName: "texts"; oldValue: "{\"a\":1}"; newValue: 5 }
    )");
    auto* objects = qvariant_cast<PayloadDiffModel*>(scene.find("objects")->property("model"));
    ASSERT_TRUE(objects->jsonMode());
    // The members in the order the JS object has them, not sorted.
    std::vector<QString> texts;
    for (const JsonDiffLine& l : objects->lines()) texts.push_back(l.text);
    // The texts carry no indent; that is kept apart in the lines. "m" is missing from the old
    // value, so the line at index 6 is the added one.
    EXPECT_EQ(texts, (std::vector<QString>{"{", R"("z": 1,)", R"("a": [)", "1,", "2", "],", R"("m": "x")", "}"}));
    EXPECT_EQ(objects->lines()[6].kind, JsonChangeKind::added);

    // A text stays a text even when it reads as JSON; a number is a number.
    auto* plain = qvariant_cast<PayloadDiffModel*>(scene.find("texts")->property("model"));
    EXPECT_FALSE(plain->jsonMode());
    ASSERT_EQ(plain->textBlocks().size(), 2u);
    EXPECT_EQ(plain->textBlocks()[0], (PayloadDiffModel::TextBlock{R"({"a":1})", JsonChangeKind::removed}));
    EXPECT_EQ(plain->textBlocks()[1], (PayloadDiffModel::TextBlock{"5", JsonChangeKind::added}));
}

TEST(PayloadDiffModel, PayloadFontFallsBackToMonospace) {
    const QFont font = PayloadDiffModel::payloadFont(true);
    // The order matters: Qt tries the families from the first to the last, and the generic
    // monospace is the last resort.
    EXPECT_EQ(font.families(), (QStringList{"Consolas", "Cascadia Mono", "monospace"}));
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.strikeOut());
    EXPECT_FALSE(PayloadDiffModel::payloadFont().strikeOut());
}

// CheckboxField ---------------------------------------------------------------

class Checkbox : public ::testing::Test {
protected:
    void SetUp() override {
        // The control exists in the group before the QML is loaded, under the same name that the
        // field gives as controlName.
        control = group.addControl(QStringLiteral("retain"), new FormControl());
        scene = std::make_unique<Scene>(R"(
            property QtObject group: null
            property int changes: 0
            ColumnLayout {
                width: 400
                CheckboxField { objectName: "field"; controlName: "retain"; formGroup: group; label: "Retain"
                                onChanged: changes++ }
            }
        )");
        // The group is a C++ object that the QML text cannot name, so the field is created with a
        // null group and must pick up the real one through its binding.
        scene->root->setProperty("group", QVariant::fromValue<QObject*>(&group));
        scene->settle();
        field = scene->find("field");
        label = qvariant_cast<QQuickItem*>(field->property("labelItem"));
        box = qvariant_cast<QQuickItem*>(field->property("box"));
    }
    // Counts the field's changed signals, which is how the tests tell a click of the user from a
    // value set by the program.
    int changes() const { return scene->root->property("changes").toInt(); }

    // Declared before the scene so that it is destroyed after it: the QML field refers to the
    // group until the window is gone.
    FormGroup group;
    AbstractControl* control = nullptr;
    std::unique_ptr<Scene> scene;
    QQuickItem* field = nullptr;
    QQuickItem* label = nullptr;
    QQuickItem* box = nullptr;
};

TEST_F(Checkbox, LabelAndBoxSetTheControlAndReportEachChange) {
    EXPECT_EQ(field->height(), 48);
    // A control without a value holds an invalid QVariant, which the field treats as unchecked:
    // the first click gives true, not false.
    EXPECT_FALSE(control->value().isValid());
    scene->click(label);  // no value yet: true
    EXPECT_EQ(control->value(), QVariant(true));
    EXPECT_TRUE(box->property("checked").toBool());
    EXPECT_EQ(changes(), 1);
    scene->click(label);
    EXPECT_EQ(control->value(), QVariant(false));
    EXPECT_EQ(changes(), 2);
    scene->click(box);
    EXPECT_EQ(control->value(), QVariant(true));
    EXPECT_EQ(changes(), 3);
    // A value set by the program shows, and is no change of the field's.
    control->setValue(false);
    scene->settle();
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_EQ(changes(), 3);
}

TEST_F(Checkbox, DisabledControlOrGroupIgnoresClicks) {
    // Starts from a definite false, so that an ignored click can be told from one that toggled the
    // value.
    control->setValue(false);
    struct Case {
        const char* name;
        std::function<void()> disable;
        std::function<void()> enable;
    };
    // The control can be disabled itself or through its group, and the field must react to both.
    // The cases share one fixture, so each enables again what it disabled.
    const std::vector<Case> cases = {
        {"control", [&] { control->disable(); }, [&] { control->enable(); }},
        {"group", [&] { group.disable(); }, [&] { group.enable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.disable();
        scene->settle();
        EXPECT_FALSE(box->isEnabled());
        // The label reads as disabled: translucent.
        EXPECT_LT(label->property("color").value<QColor>().alpha(), 255);
        scene->click(label);
        scene->click(box);
        EXPECT_EQ(control->value(), QVariant(false));
        // The counter is not reset between the cases; it stays at 0 through both.
        EXPECT_EQ(changes(), 0);
        c.enable();
        scene->settle();
    }
    // The same click works once everything is enabled, which shows that the earlier ones were
    // ignored and did not simply miss the label.
    scene->click(label);
    EXPECT_EQ(control->value(), QVariant(true));
    EXPECT_EQ(changes(), 1);
}

// Mqtt5Section ----------------------------------------------------------------

TEST(Mqtt5Section, OpensOnlyWhenEnabled) {
    Scene scene(R"(
        property bool mqtt5: false
        ColumnLayout {
            width: 400
            Mqtt5Section { objectName: "section"; title: "MQTT 5 options"; enabled: mqtt5
                Text { objectName: "option"; text: "No local" } }
        }
    )");
    auto* section = scene.find("section");
    auto* header = scene.find("mqtt5SectionHeader");
    auto* hint = scene.find("mqtt5SectionHint");
    auto* option = scene.find("option");
    ASSERT_TRUE(section && header && hint && option);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->property("text").toString(), VlmTranslator::instance().t("mqtt5section.disabled.hint"));
    // If the translator handed back the key for a missing entry, the comparison above would hold
    // all the same. This line makes sure that a real text is shown.
    EXPECT_NE(hint->property("text").toString(), QStringLiteral("mqtt5section.disabled.hint"));
    scene.click(header);
    // A click on the header of a disabled section must not be remembered, or the section would
    // spring open once it is enabled.
    EXPECT_FALSE(section->property("open").toBool());
    EXPECT_FALSE(option->isVisible());

    scene.root->setProperty("mqtt5", true);
    scene.settle();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(option->isVisible());  // closed at first
    scene.click(header);
    EXPECT_TRUE(section->property("open").toBool());
    EXPECT_TRUE(option->isVisible());
    // The options start 8 below the header, at its left edge.
    const QPointF at = option->mapToItem(section, QPointF(0, 0));
    // Measured relative to the section, so its place in the window does not matter.
    EXPECT_EQ(at.x(), 0);
    EXPECT_EQ(at.y(), header->height() + 8);
    scene.click(header);
    EXPECT_FALSE(option->isVisible());

    // Open, then no longer usable: the options go away.
    scene.click(header);
    scene.root->setProperty("mqtt5", false);
    scene.settle();
    EXPECT_FALSE(option->isVisible());
    EXPECT_TRUE(hint->isVisible());
}

// The controls side by side, written to the screenshots folder.
TEST(SharedControls, Screenshot) {
    // Shows the combined view, the old side, and an object against a text, with an open and a
    // disabled section below the last. Nothing is compared with a stored picture: the test fails
    // only if the scene does not load or the image cannot be saved.
    Scene scene(R"(
        property var older: ({ state: "idle", speed: 2, battery: { level: 81, charging: false }, gone: true })
        property var newer: ({ state: "busy", speed: 2, battery: { level: 79, charging: false }, errors: [] })
        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            PayloadDiffView { Layout.fillWidth: true; Layout.fillHeight: true; oldValue: older; newValue: newer }
            PayloadDiffView { Layout.fillWidth: true; Layout.fillHeight: true; oldValue: older; newValue: newer; side: "old" }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                PayloadDiffView { Layout.fillWidth: true; Layout.fillHeight: true; oldValue: older; newValue: "offline" }
                Mqtt5Section { objectName: "open"; title: "MQTT 5 options"; expanded: true
                    CheckboxField { label: "No local" } }
                Mqtt5Section { title: "MQTT 5 properties"; enabled: false }
            }
        }
    )", 1200, 420);
    const QDir dir(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    // QImage::save() does not create folders, so the target has to exist first.
    dir.mkpath(QStringLiteral("."));
    scene.settle(300);
    EXPECT_TRUE(scene.window->grabWindow().save(dir.filePath(QStringLiteral("payload-diff-view.png"))));
}

}  // namespace payload_diff_test
