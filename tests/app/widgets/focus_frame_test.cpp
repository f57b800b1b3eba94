// The keyboard's focus frame around text fields with the texts that belong
// to them: a floating label over the field's edge, a label above and a help
// text under it. The frame goes round them and strikes through none.

#include "app/widgets/focus_frame.h"

#include "qml_window.h"

#include <QDir>
#include <gtest/gtest.h>

namespace focus_frame_test {

using test_support::QmlWindow;

// Mapping to the scene puts the frame, which is parented to the overlay, and the fields deep in
// the column into one coordinate system, so their rectangles can be compared.
QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The shown texts under `item`.
void textsUnder(QQuickItem* item, QList<QQuickItem*>& out) {
    // A faded-out child is dropped with its whole subtree: isVisible() accounts for hidden
    // ancestors, but a child of an item at opacity 0 still reports its own opacity as 1.
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0) continue;
        // The class is matched by name because QQuickText has no public header. The editable
        // content of a field is a text input, not a QQuickText, so typed text is not collected.
        if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty()) out << child;
        textsUnder(child, out);
    }
}

// The order of the fields in the column is the order in which Tab reaches them, and the test's
// cases rely on it.
constexpr const char* kFields = R"(
    Column {
        x: 40; y: 40; width: 420; spacing: 10
        VlmReactiveTextField {
            id: floating
            objectName: "floatingField"
            width: parent.width
            label: "Broker host name"
            Component.onCompleted: field.text = "broker.plant-north.example"
        }
        DocTextField {
            objectName: "docField"
            width: parent.width
            label: "Topic description"
            helperText: "What the topic carries, in one sentence"
        }
        TextField { objectName: "plainField"; width: parent.width; text: "no texts around" }
        DocTextField {
            objectName: "docAreaField"
            width: parent.width
            label: "Notes"
            helperText: "Several lines, wrapped at the field's width"
            minLines: 2
            maxLines: 4
        }
    }
    FocusFrame {
        id: frame
        objectName: "focusFrame"
        parent: Overlay.overlay
        z: 1000
        Rectangle { anchors.fill: parent; radius: 6; color: "transparent"; border.width: 1; border.color: frame.haloColor }
        Rectangle { anchors.fill: parent; anchors.margins: 1; radius: 5; color: "transparent"; border.width: 2; border.color: frame.color }
    }
)";

TEST(FocusFrame, GoesRoundTheLabelsAndHelpTextsOfAField) {
    QmlWindow w(kFields, 900, 600);
    auto* frame = w.find<FocusFrame>(QStringLiteral("focusFrame"));
    ASSERT_NE(frame, nullptr);
    w.settle(100);

    struct Case {
        const char* name;
        int textsAround;  // the texts that the frame must take inside
    };
    const std::vector<Case> cases{{"floatingField", 1}, {"docField", 2}, {"plainField", 0}, {"docAreaField", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One Tab per case, with the focus carried over from the case before. Cases can therefore
        // not be reordered, left out or run alone without changing the column too.
        QTest::keyClick(w.window, Qt::Key_Tab);
        w.settle(50);
        QQuickItem* control = frame->target();
        ASSERT_NE(control, nullptr);
        auto* wrapper = w.find(QString::fromLatin1(c.name));
        ASSERT_NE(wrapper, nullptr);
        // For a bare TextField the frame's target is the named item itself; for the composite
        // fields it is a control somewhere inside it.
        ASSERT_TRUE(control == wrapper || wrapper->isAncestorOf(control)) << control->metaObject()->className();
        ASSERT_TRUE(frame->shown());

        const QRectF outer = sceneRect(frame);
        // The band between outer and inner is where the rings are drawn. With a margin of 4, a
        // frame 100 wide leaves an inner width of 92.
        const QRectF inner = outer.adjusted(frame->margin(), frame->margin(), -frame->margin(), -frame->margin());
        EXPECT_TRUE(inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(control)));
        // No text in the window lies under the frame's rings.
        QList<QQuickItem*> texts;
        textsUnder(w.window->contentItem(), texts);
        int around = 0;
        for (QQuickItem* text : texts) {
            const QRectF r = sceneRect(text);
            // Texts of the neighbouring fields that the frame does not reach are of no concern
            // here.
            if (!r.intersects(outer)) continue;
            EXPECT_TRUE(inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                << "the frame strikes through \"" << text->property("text").toString().toStdString() << "\"";
            // A label that sits across the control's edge is not contained in it, so it counts as
            // around; a text wholly within the control does not.
            if (!sceneRect(control).contains(r)) ++around;
        }
        // The exact count also catches a frame that grew too far and swallowed a neighbour's label
        // whole, which the check for struck texts would let through.
        EXPECT_EQ(around, c.textsAround);
        if (c.textsAround == 0) {
            // Nothing to go round: the frame stays at its margin.
            EXPECT_NEAR(outer.width(), control->width() + 2 * frame->margin(), 0.5);
            EXPECT_NEAR(outer.height(), control->height() + 2 * frame->margin(), 0.5);
        }
#ifdef OMBRIX_SCREENSHOT_DIR
        if (QLatin1String(c.name) == QLatin1String("floatingField") || QLatin1String(c.name) == QLatin1String("docField")) {
            QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
            w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/focus-frame-") + QLatin1String(c.name) +
                                        QStringLiteral(".png"));
        }
#endif
    }
}

}  // namespace focus_frame_test
