// The grouped and sequential lists as screens, offscreen (the topic chip they
// paint is tested in tests/app/widgets/fast_topic_chip_test.cpp).

#include "app/widgets/custom_theme.h"
#include "app/message_viewer/widgets/chip_flow.h"
#include "app/message_viewer/widgets/grouped_messages_model.h"
#include "app/message_viewer/widgets/sequential_messages_model.h"
#include "app/ombrix_ui.h"
#include "app/widgets/fast_topic_chip.h"
#include "app/messages/topic_color.h"

#include "message_lists_fixture.h"
#include "test_values.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace message_lists_screens_test {

using test_support::longTopic;

// The two lists as the main page will show them, on a live viewer.
class ListScreens : public message_lists::ViewerFixture {
protected:
    static void SetUpTestSuite() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    QQuickItem* show(const char* type) {
        ombrixUiInitialise(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("testViewModel"), vm.get());
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Ombrix\n") + type +
                              " { width: 900; height: 500; viewModel: testViewModel }\n",
                          QUrl(QStringLiteral("qrc:/test/lists.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        view.reset(qobject_cast<QQuickItem*>(object.release()));
        window.resize(900, 500);
        view->setParentItem(window.contentItem());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keys reach an active window only (on a real display, too).
        window.requestActivate();
        QTest::qWaitForWindowActive(&window);
        return view.get();
    }

    // Every visual descendant of the view of type T, depth first.
    template <typename T>
    QList<T*> itemsOf(QQuickItem* item = nullptr) const {
        QList<T*> out;
        for (QQuickItem* child : (item ? item : view.get())->childItems()) {
            if (auto* t = qobject_cast<T*>(child)) out.append(t);
            out.append(itemsOf<T>(child));
        }
        return out;
    }
    QList<FastTopicChip*> chips() const { return itemsOf<FastTopicChip>(); }
    FastTopicChip* chipOf(const QString& topic) const {
        for (FastTopicChip* chip : chips())
            if (chip->topic() == topic && chip->isVisible()) return chip;
        return nullptr;
    }
    void tap(FastTopicChip* chip) {
        const QPointF center = chip->mapToScene(QPointF(10, chip->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(ListScreens, GroupedChipsSelectTheirMessageAndCarryTheInterpretation) {
    ASSERT_TRUE(show("GroupedMessagesViewer"));
    const auto first = deliver(QStringLiteral("plain/a"), DateTime::local(2024, 5, 1, 10, 0, 1));
    const auto warned = deliver(QStringLiteral("proto/warning/n1"), DateTime::local(2024, 5, 1, 10, 0, 2), "Battery low");
    const auto second = deliver(QStringLiteral("plain/a"), DateTime::local(2024, 5, 1, 10, 0, 3));
    notify();
    QTest::qWait(50);
    ASSERT_EQ(chips().size(), 3);
    FastTopicChip* warnedChip = chipOf(QStringLiteral("proto/warning/n1"));
    ASSERT_NE(warnedChip, nullptr);
    EXPECT_EQ(warnedChip->underlineColor(), QColor::fromRgba(0xFFEF6C00));
    EXPECT_FALSE(chipOf(QStringLiteral("plain/a"))->underlineColor().alpha() > 0);

    // The older plain/a chip is the last of the row.
    FastTopicChip* olderChip = nullptr;
    for (FastTopicChip* chip : chips())
        if (chip->topic() == QLatin1String("plain/a") && (!olderChip || chip->y() > olderChip->y() ||
                                                          (chip->y() == olderChip->y() && chip->x() > olderChip->x())))
            olderChip = chip;
    ASSERT_NE(olderChip, nullptr);
    tap(olderChip);
    EXPECT_EQ(vm->selectedMessage(), first);
    QTest::qWait(20);
    EXPECT_TRUE(olderChip->highlighted());
    int highlighted = 0;
    for (FastTopicChip* chip : chips()) highlighted += chip->highlighted();
    EXPECT_EQ(highlighted, 1);
    Q_UNUSED(second);
    Q_UNUSED(warned);

    // A busy period: all its chips are laid out, but only those in view are made.
    for (int i = 0; i < 1500; ++i) deliver(QStringLiteral("bulk/%1").arg(i), DateTime::local(2024, 5, 1, 10, 0, 4));
    notify();
    QTest::qWait(50);
    auto* busy = itemsOf<ChipFlow>().value(0);
    ASSERT_NE(busy, nullptr);
    ASSERT_EQ(busy->model()->count(), 1503);
    EXPECT_GT(busy->implicitHeight(), 500);
    const int shown = busy->shownCount();
    EXPECT_GT(shown, 10);
    EXPECT_LT(shown, 400);
    EXPECT_LE(chips().size(), 400);
    int visible = 0;
    for (FastTopicChip* chip : chips()) visible += chip->isVisible();
    EXPECT_EQ(visible, shown);
}

// A busy broker turns the whole period over between two refreshes: the
// chips take the new topics in place, each as wide as its own topic, and
// the flow paints their pills where they are.
TEST_F(ListScreens, GroupedChipsTurnedOverInPlaceAreAsWideAsTheirOwnTopicsAndPaintedThere) {
    ASSERT_TRUE(show("GroupedMessagesViewer"));
    const DateTime period = DateTime::local(2024, 5, 1, 10, 0, 4);
    for (int i = 0; i < 2000; ++i) deliver(QStringLiteral("s/%1").arg(i), period);
    notify();
    QTest::qWait(50);
    window.grabWindow();
    for (int i = 0; i < 2000; ++i) deliver(QStringLiteral("a/much/longer/topic/%1").arg(i), period);
    notify();
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    int checked = 0;
    for (FastTopicChip* chip : chips()) {
        if (!chip->isVisible()) continue;
        const QPointF inWindow = chip->mapToScene(QPointF(0, 0));
        if (inWindow.y() + chip->height() > window.height()) continue;
        ++checked;
        ASSERT_TRUE(chip->topic().startsWith(QLatin1String("a/much/longer/topic/")));
        EXPECT_EQ(chip->width(), FastTopicChip::measure(chip->topic(), FastTopicChip::defaultFont())) << chip->topic().toStdString();
        // The pill's end beyond the text, in the chip's fill; the background after it.
        const int y = int(inWindow.y() + chip->height() / 2);
        EXPECT_EQ(image.pixelColor(int(inWindow.x() + chip->width() + 14), y).rgb(), chip->fillColor().rgb())
            << chip->topic().toStdString();
        EXPECT_NE(image.pixelColor(int(inWindow.x() + chip->width() + ChipPainter::kOverhang + 2), y).rgb(),
                  chip->fillColor().rgb()) << chip->topic().toStdString();
    }
    EXPECT_GT(checked, 20);
}

// On the list's own background colour the pills are painted opaque, on it:
// the list looks exactly as with a transparent picture over that colour.
TEST_F(ListScreens, GroupedPillsPaintedOnTheBackdropLookAsOverIt) {
    const QColor background(0xFA, 0xFA, 0xFA);
    window.setColor(background);
    ASSERT_TRUE(show("GroupedMessagesViewer"));
    const DateTime period = DateTime::local(2024, 5, 1, 10, 0, 4);
    for (int i = 0; i < 300; ++i) deliver(QStringLiteral("site/%1/level").arg(i * 37), period);
    deliver(QStringLiteral("proto/warning/n1"), period, "Battery low");
    notify();
    QTest::qWait(50);
    const QImage over = window.grabWindow();
    auto* flow = itemsOf<ChipFlow>().value(0);
    ASSERT_NE(flow, nullptr);
    auto pictures = [&] {
        QList<QQuickPaintedItem*> shown;
        for (QQuickPaintedItem* item : itemsOf<QQuickPaintedItem>(flow))
            if (item->isVisible() && !qobject_cast<FastTopicChip*>(item->parentItem())) shown << item;
        return shown;
    };
    ASSERT_FALSE(pictures().isEmpty());
    for (QQuickPaintedItem* picture : pictures()) EXPECT_FALSE(picture->opaquePainting());

    view->setProperty("backdrop", background);
    EXPECT_EQ(flow->backdrop(), background);
    QTest::qWait(20);
    const QImage on = window.grabWindow();
    for (QQuickPaintedItem* picture : pictures()) {
        EXPECT_TRUE(picture->opaquePainting());
        EXPECT_EQ(picture->fillColor(), background);
    }
    // The flow's rows and the times beside them (the scroll bar fades on its own).
    ASSERT_EQ(on.size(), over.size());
    const QRect rows = flow->mapRectToScene(QRectF(0, 0, flow->width(), 0)).toAlignedRect();
    int differing = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < rows.right(); ++x) differing += on.pixel(x, y) != over.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // Not a blank list: the pills are there in both.
    FastTopicChip* chip = chipOf(QStringLiteral("proto/warning/n1"));
    ASSERT_NE(chip, nullptr);
    const QPointF inWindow = chip->mapToScene(QPointF(chip->width() + 10, chip->height() / 2));
    EXPECT_EQ(on.pixelColor(inWindow.toPoint()).rgb(), chip->fillColor().rgb());

    // Taken back to transparent, the pictures are again.
    view->setProperty("backdrop", QColor(Qt::transparent));
    for (QQuickPaintedItem* picture : pictures()) EXPECT_FALSE(picture->opaquePainting());
}

// The resident size of this process now.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Fifty messages whose topics are 64 KiB long, in either list: their chips
// are no wider than the widest chip, and showing them costs a few MiB.
class LongTopicScreens : public ListScreens {
protected:
    void expectNarrowAndSmall(const char* type) {
        ASSERT_TRUE(show(type));
        notify();
        QTest::qWait(50);
        window.grabWindow();
        const qint64 before = residentKiB();
        for (int i = 0; i < 50; ++i) deliver(longTopic(i), DateTime::local(2024, 5, 1, 10, 0, 1));
        notify();
        QTest::qWait(100);
        window.grabWindow();
        int shown = 0;
        for (FastTopicChip* chip : chips()) {
            if (!chip->isVisible() || chip->topic().size() < 64'000) continue;
            ++shown;
            EXPECT_LE(chip->width(), FastTopicChip::kMaxTextWidth);
            EXPECT_LE(chip->implicitWidth(), FastTopicChip::kMaxTextWidth);
        }
        EXPECT_GT(shown, 5);
        EXPECT_LT(residentKiB() - before, 40 * 1024);
    }
};

TEST_F(LongTopicScreens, GroupedChipsOfTopicsOf64KiBStayNarrowAndSmall) { expectNarrowAndSmall("GroupedMessagesViewer"); }

TEST_F(LongTopicScreens, SequentialChipsOfTopicsOf64KiBStayNarrowAndSmall) {
    expectNarrowAndSmall("SequentialMessagesViewer");
}

TEST_F(ListScreens, SequentialRowsShowTimeChipAndSummaryAndBuildOnlyWhatIsInView) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(show("SequentialMessagesViewer"));
    for (int i = 0; i < 1500; ++i) deliver(QStringLiteral("bulk/%1").arg(i), DateTime::local(2024, 5, 1, 9, 0, 0));
    deliver(QStringLiteral("proto/error/n2"), DateTime::local(2024, 5, 1, 12, 4, 9, 7), "Rejected");
    notify();
    QTest::qWait(50);
    auto* list = view->findChild<QQuickItem*>(QStringLiteral("sequentialMessagesList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 1501);
    // Rows 44 high in a list 500 high: a few dozen rows exist, not 1501.
    EXPECT_LT(chips().size(), 60);

    QStringList texts;
    for (QQuickItem* label : itemsOf<QQuickItem>()) {
        if (label->objectName() == QLatin1String("arrivalTime") || label->objectName() == QLatin1String("summary"))
            texts << label->property("text").toString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("12:04:09.007")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Rejected")));

    FastTopicChip* errorChip = chipOf(QStringLiteral("proto/error/n2"));
    ASSERT_NE(errorChip, nullptr);
    EXPECT_FALSE(errorChip->underlineColor().isValid() && errorChip->underlineColor().alpha() > 0);
    tap(errorChip);
    EXPECT_EQ(vm->selectedMessage()->topic, QStringLiteral("proto/error/n2"));
}

// The keyboard: Tab reaches the list and a rim shows it has the focus; Up
// and Down move the selection a row (newest first), keep it in view and
// stop at the ends.
TEST_F(ListScreens, TabFocusesTheSequentialListAndTheArrowKeysMoveTheSelection) {
    ASSERT_TRUE(show("SequentialMessagesViewer"));
    for (int i = 0; i < 30; ++i) deliver(QStringLiteral("row/%1").arg(i));
    notify();
    QTest::qWait(50);
    auto* list = view->findChild<QQuickItem*>(QStringLiteral("sequentialMessagesList"));
    auto* rim = view->findChild<QQuickItem*>(QStringLiteral("listFocusRim"));
    ASSERT_TRUE(list && rim);
    EXPECT_FALSE(rim->isVisible());
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::qWait(20);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_TRUE(rim->isVisible());
    auto selected = [&] { return vm->selectedMessage() ? vm->selectedMessage()->topic : QString(); };
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("row/29"));  // the newest row first
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("row/28"));
    QTest::keyClick(&window, Qt::Key_Up);
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(selected(), QStringLiteral("row/29"));  // the top stops it
    for (int i = 0; i < 40; ++i) QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("row/0"));
    QTest::qWait(50);
    // The last row is in view: the list scrolled with the selection.
    EXPECT_GT(list->property("contentY").toReal(), 0);
    ASSERT_NE(chipOf(QStringLiteral("row/0")), nullptr);
    // A tap on a chip gives the list the keyboard back.
    list->setFocus(false);
    ASSERT_FALSE(list->hasActiveFocus());
    tap(chipOf(QStringLiteral("row/1")));
    EXPECT_TRUE(list->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("row/0"));
}

// The grouped list takes the keyboard like the sequential one: Tab reaches
// it and a rim shows it has the focus; Up and Down move the selection a
// message in reading order (newest period first, newest first within it)
// across periods, stop at the ends and keep the selected chip in view even
// inside a period taller than the list; a tap on a chip gives the list the
// keyboard.
TEST_F(ListScreens, TabFocusesTheGroupedListAndTheArrowKeysMoveTheSelectionAcrossPeriods) {
    ASSERT_TRUE(show("GroupedMessagesViewer"));
    // Every 3 s from 10:00:00: periods of 10 s hold g/0-3, g/4-6, g/7-9, g/10-11.
    for (int i = 0; i < 12; ++i) deliver(QStringLiteral("g/%1").arg(i), DateTime::local(2024, 5, 1, 10, 0, 3 * i));
    notify();
    QTest::qWait(50);
    auto* list = view->findChild<QQuickItem*>(QStringLiteral("groupedMessagesList"));
    auto* rim = view->findChild<QQuickItem*>(QStringLiteral("listFocusRim"));
    ASSERT_TRUE(list && rim);
    ASSERT_EQ(list->property("count").toInt(), 4);
    EXPECT_FALSE(rim->isVisible());
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::qWait(20);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_TRUE(rim->isVisible());
    auto selected = [&] { return vm->selectedMessage() ? vm->selectedMessage()->topic : QString(); };
    const std::vector<std::pair<Qt::Key, QString>> steps = {
        {Qt::Key_Down, "g/11"},  // nothing selected: the newest message
        {Qt::Key_Down, "g/10"}, {Qt::Key_Down, "g/9"},  // into the next period
        {Qt::Key_Down, "g/8"},  {Qt::Key_Up, "g/9"},    {Qt::Key_Up, "g/10"},
        {Qt::Key_Up, "g/11"},   {Qt::Key_Up, "g/11"},   // the top stops it
    };
    for (const auto& [key, topic] : steps) {
        QTest::keyClick(&window, key);
        EXPECT_EQ(selected(), topic);
    }
    for (int i = 0; i < 20; ++i) QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("g/0"));  // the bottom stops it
    QTest::qWait(20);
    FastTopicChip* last = chipOf(QStringLiteral("g/0"));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->highlighted());
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/grouped_keyboard.png"));

    // A period far taller than the list: the chip selected by the keyboard
    // comes into view.
    for (int i = 0; i < 1500; ++i) deliver(QStringLiteral("bulk/%1").arg(i), DateTime::local(2024, 5, 1, 10, 1, 0));
    notify();
    QTest::qWait(50);
    list->setProperty("contentY", 0);
    QTest::qWait(20);
    vm->setSelectedMessage(nullptr);
    for (int i = 0; i < 1201; ++i) QTest::keyClick(&window, Qt::Key_Down);
    ASSERT_EQ(selected(), QStringLiteral("bulk/299"));
    QTest::qWait(50);
    FastTopicChip* chip = chipOf(QStringLiteral("bulk/299"));
    ASSERT_NE(chip, nullptr);
    const QRectF inList = chip->mapRectToItem(list, QRectF(0, 0, chip->width(), chip->height()));
    EXPECT_GT(list->property("contentY").toReal(), 500);
    EXPECT_GE(inList.top(), 0);
    EXPECT_LE(inList.bottom(), list->height());

    // The mouse: focus elsewhere, a tap on a chip brings it back to the list.
    list->setFocus(false);
    ASSERT_FALSE(list->hasActiveFocus());
    tap(chip);
    EXPECT_EQ(selected(), QStringLiteral("bulk/299"));
    EXPECT_TRUE(list->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(selected(), QStringLiteral("bulk/300"));
}

TEST_F(ListScreens, ScrollingTheListHoldsBackTheNextRefresh) {
    ASSERT_TRUE(show("SequentialMessagesViewer"));
    for (int i = 0; i < 300; ++i) deliver(QStringLiteral("bulk/%1").arg(i));
    // The refresh held back by the throttle comes within half a second.
    QTest::qWait(1200);
    int notified = 0;
    vm->addListener([&] { ++notified; });
    auto* list = view->findChild<QQuickItem*>(QStringLiteral("sequentialMessagesList"));
    ASSERT_NE(list, nullptr);

    // Unscrolled, the first message after a quiet half second refreshes at once.
    QTest::qWait(600);
    deliver(QStringLiteral("after/quiet"));
    EXPECT_EQ(notified, 1);

    QTest::qWait(600);
    QPoint at(450, 450);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 15; ++step) {
        at.ry() -= 20;
        QTest::mouseMove(&window, at);
        QTest::qWait(5);
    }
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_GT(list->property("contentY").toReal(), 0);
    ASSERT_EQ(notified, 1);
    deliver(QStringLiteral("after/scroll"));
    EXPECT_EQ(notified, 1);  // held until half a second after the scroll
}

// A refresh that puts rows at the top redraws the list once or twice, not a
// run of frames: a current row kept in view would be animated after every
// refresh, a few hundred milliseconds of frames each time.
TEST_F(ListScreens, ARefreshDrawsAFrameOrTwoNotAnAnimation) {
    for (const char* type : {"SequentialMessagesViewer", "GroupedMessagesViewer"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(show(type));
        for (int i = 0; i < 50; ++i) deliver(QStringLiteral("bulk/%1").arg(i), DateTime::local(2024, 5, 1, 9, 0, i));
        notify();
        QTest::qWait(1000);
        int frames = 0;
        const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        for (int i = 0; i < 5; ++i) {
            deliver(QStringLiteral("more/%1").arg(i), DateTime::local(2024, 5, 1, 9, 1, i));
            notify();
            QTest::qWait(500);
        }
        QObject::disconnect(counting);
        EXPECT_LE(frames, 5 * 3);
    }
}

}  // namespace message_lists_screens_test
