// The topic tree view, shown offscreen (the topic chip it shows is tested in
// tests/app/widgets/topic_chip_test.cpp).

#include "tree_fixture.h"

#include "app/widgets/custom_theme.h"
#include "app/message_viewer/widgets/topic_tree_model.h"
#include "app/message_viewer/widgets/topic_tree_rows.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlProperty>

namespace tree_screen_test {

using tree_test::QmlWindow;

// ---------------------------------------------------------------- TreeMessagesViewer

class TreeScreen : public tree_test::TreeFixture {
protected:
    void show() {
        host = std::make_unique<QmlWindow>("property var vm: null\nTreeMessagesViewer { objectName: \"tree\"; anchors.fill: parent; viewModel: vm }");
        host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(vm.get())));
        host->settle(100);
        view = host->find("tree");
        ASSERT_NE(view, nullptr);
    }
    // Whether the view lists the row of `path` (all its ancestors open).
    bool shown(const QString& path) {
        auto* model = host->find<TopicTreeModel>(QStringLiteral("topicTreeModel"));
        const int row = model->shownRowOf(path);
        auto* list = qvariant_cast<QAbstractItemModel*>(host->find(QStringLiteral("topicTree"))->property("model"));
        return row >= 0 && list == model->shownRows() && list->rowCount() > row;
    }
    // The delegate of a shown row (views keep released delegates for reuse).
    QQuickItem* row(const QString& path) {
        return shown(path) ? host->find(QStringLiteral("topicRow:") + path) : nullptr;
    }
    QQuickItem* inRow(const QString& path, const char* name) {
        QQuickItem* r = row(path);
        return r ? QmlWindow::findVisual(r, QString::fromLatin1(name)) : nullptr;
    }
    QObject* menu() { return host->root->findChild<QObject*>(QStringLiteral("topicTreeMenu")); }
    // The menu's entries as they read: "-" for a divider, else the text and
    // "(off)" when disabled.
    QStringList menuTexts() {
        QStringList texts;
        const int count = menu()->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item) continue;
            if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("Separator"))) {
                texts << QStringLiteral("-");
                continue;
            }
            texts << item->property("text").toString() + (item->isEnabled() ? QString() : QStringLiteral("(off)"));
        }
        return texts;
    }
    QQuickItem* menuEntry(const QString& action) {
        QQuickItem* popupLayer = menu()->property("contentItem").value<QQuickItem*>();
        return popupLayer ? QmlWindow::findVisual(popupLayer, QStringLiteral("menuEntry:") + action) : nullptr;
    }

    std::unique_ptr<QmlWindow> host;
    QQuickItem* view = nullptr;
};

TEST_F(TreeScreen, RowsShowChipsExpandedAsTheViewModelSays) {
    make();
    deliver(QStringLiteral("a/b/c"), "x", DateTime::local(2024, 5, 1, 8, 30, 15));
    show();
    // Every row is expanded at first, so the leaf is on screen.
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) != nullptr; }));
    EXPECT_EQ(inRow(QStringLiteral("a/b/c"), "topicChipLabel")->property("text").toString(),
              QStringLiteral("c | # 1 | 08:30:15"));
    EXPECT_EQ(inRow(QStringLiteral("a"), "topicChipLabel")->property("text").toString(), QStringLiteral("a"));
    EXPECT_TRUE(inRow(QStringLiteral("a/b/c"), "stats")->isVisible());
    EXPECT_TRUE(inRow(QStringLiteral("a/b/c"), "stats")->property("text").toString().contains(QStringLiteral("msg/s")));
    // Levels are indented.
    const qreal indentA = inRow(QStringLiteral("a"), "topicChip")->mapToScene(QPointF()).x();
    const qreal indentB = inRow(QStringLiteral("a/b"), "topicChip")->mapToScene(QPointF()).x();
    EXPECT_EQ(indentB - indentA, 32);

    // A new sibling arrives on a notification and shows expanded under its parent.
    deliver(QStringLiteral("a/x/y"));
    notify();
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/x/y")) != nullptr; }));
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    host->window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/topic-tree.png"));
#endif

    // Pressing the chip selects the topic's last message and highlights it.
    host->click(inRow(QStringLiteral("a/b/c"), "topicChip"));
    ASSERT_NE(vm->selectedMessage(), nullptr);
    EXPECT_EQ(vm->selectedMessage()->topic, QStringLiteral("a/b/c"));
    EXPECT_TRUE(test_support::waitUntil([&] { return inRow(QStringLiteral("a/b/c"), "topicChip")->property("highlighted").toBool(); }));

    // The arrow collapses the branch in the view model and on screen.
    host->click(inRow(QStringLiteral("a/b"), "expandArrow"));
    EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a/b")));
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) == nullptr; }));
    EXPECT_NE(row(QStringLiteral("a/x/y")), nullptr);
    // Collapse all from the view model closes every row down to the top.
    vm->treeExpansion().collapseAll();
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/x")) == nullptr; }));
    ASSERT_NE(row(QStringLiteral("a")), nullptr);
    vm->treeExpansion().expandAll();
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) != nullptr; }));
}

// Collapse all while scrolled far down: the view comes back to the rows that
// are left instead of showing an empty pane below them.
TEST_F(TreeScreen, CollapseAllWhileScrolledDownKeepsRowsInView) {
    make();
    for (int branch = 0; branch < 12; ++branch)
        for (int leaf = 0; leaf < 10; ++leaf) deliver(QStringLiteral("b%1/l%2").arg(branch, 2, 10, QLatin1Char('0')).arg(leaf));
    show();
    QQuickItem* tree = host->find(QStringLiteral("topicTree"));
    ASSERT_TRUE(test_support::waitUntil([&] { return tree->property("contentHeight").toDouble() > 3 * tree->height(); }));
    tree->setProperty("contentY", tree->property("contentHeight").toDouble() - tree->height());
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("b11/l9")) && row(QStringLiteral("b11/l9"))->isVisible(); }));

    auto* bar = qvariant_cast<QObject*>(QQmlProperty::read(tree, QStringLiteral("ScrollBar.vertical"), qmlContext(tree)));
    ASSERT_NE(bar, nullptr);
    auto* thumb = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
    ASSERT_NE(thumb, nullptr);
    EXPECT_TRUE(thumb->isVisible());

    vm->treeExpansion().collapseAll();
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("b11/l9")) == nullptr; }));
    host->settle(200);
    const double contentY = tree->property("contentY").toDouble();
    const double contentHeight = tree->property("contentHeight").toDouble();
    EXPECT_NEAR(contentHeight, 12 * 40, 1);  // fewer rows than the pane holds
    // At the top of the list (a list's rows start at its originY, which
    // rows removed above the shown ones leave where those were).
    EXPECT_NEAR(contentY, tree->property("originY").toDouble(), 0.5);
    // The top-level rows are laid out and inside the viewport.
    for (const QString& path : {QStringLiteral("b00"), QStringLiteral("b11")}) {
        QQuickItem* r = row(path);
        ASSERT_NE(r, nullptr) << path.toStdString();
        EXPECT_TRUE(r->isVisible()) << path.toStdString();
        EXPECT_GE(r->y() + r->height(), contentY) << path.toStdString();
        EXPECT_LE(r->y(), contentY + tree->height()) << path.toStdString();
    }
    // The scroll bar follows: nothing left to scroll, so its track shows
    // without a thumb.
    EXPECT_GE(bar->property("size").toDouble(), 0.99);
    EXPECT_TRUE(qobject_cast<QQuickItem*>(bar)->isVisible());
    EXPECT_FALSE(thumb->isVisible());
}

// The keyboard: Tab reaches the tree and a rim shows it has the focus; Up
// and Down move the selection through the shown topics that have messages
// (levels without messages are passed over), Left and Right close and open
// the selected topic's row.
TEST_F(TreeScreen, TabFocusesTheTreeAndTheArrowKeysMoveTheSelection) {
    make();
    deliver(QStringLiteral("a/b/c"));
    deliver(QStringLiteral("a/b/d"));
    deliver(QStringLiteral("a/b"));
    deliver(QStringLiteral("e"));
    show();
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/d")) != nullptr; }));
    QQuickItem* tree = host->find(QStringLiteral("topicTree"));
    QQuickItem* rim = host->find(QStringLiteral("treeFocusRim"));
    ASSERT_TRUE(tree && rim);
    EXPECT_FALSE(rim->isVisible());
    QTest::keyClick(host->window, Qt::Key_Tab);
    host->settle(50);
    ASSERT_TRUE(tree->hasActiveFocus());
    EXPECT_TRUE(rim->isVisible());

    auto selectedTopic = [&] { return vm->selectedMessage() ? vm->selectedMessage()->topic : QString(); };
    const std::vector<std::pair<Qt::Key, QString>> steps{
        {Qt::Key_Down, QStringLiteral("a/b")},  {Qt::Key_Down, QStringLiteral("a/b/c")}, {Qt::Key_Down, QStringLiteral("a/b/d")},
        {Qt::Key_Down, QStringLiteral("e")},    {Qt::Key_Down, QStringLiteral("e")},     {Qt::Key_Up, QStringLiteral("a/b/d")},
        {Qt::Key_Up, QStringLiteral("a/b/c")},  {Qt::Key_Up, QStringLiteral("a/b")},     {Qt::Key_Up, QStringLiteral("a/b")},
    };
    for (const auto& [key, topic] : steps) {
        QTest::keyClick(host->window, key);
        host->settle(20);
        EXPECT_EQ(selectedTopic(), topic);
    }
    // Left closes the selected row; Down then passes over its children.
    QTest::keyClick(host->window, Qt::Key_Left);
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) == nullptr; }));
    QTest::keyClick(host->window, Qt::Key_Down);
    host->settle(20);
    EXPECT_EQ(selectedTopic(), QStringLiteral("e"));
    QTest::keyClick(host->window, Qt::Key_Up);
    QTest::keyClick(host->window, Qt::Key_Right);
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) != nullptr; }));
}

// Many topics (10,000 in levels of ten): the first rows show at once and the
// rest follow a few thousand per turn, every topic gets its row in the shown
// list, a branch closes and opens with its rows, the keys move the selection
// through the shown topics and Collapse all leaves the top row.
TEST_F(TreeScreen, ManyTopicsShowTheirFirstRowsAndKeepExpansionAndSelection) {
    make();
    for (int n = 0; n < 10000; ++n)
        deliver(QStringLiteral("p/s%1/l%2/c%3/%4").arg(n / 1000).arg(n / 100 % 10).arg(n / 10 % 10).arg(n));
    show();
    auto* model = host->find<TopicTreeModel>(QStringLiteral("topicTreeModel"));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("p/s0/l0/c0/0")) != nullptr; }));
    // p, 10 sites, 100 lines, 1,000 cells and 10,000 topics, all expanded.
    const int all = 1 + 10 + 100 + 1000 + 10000;
    ASSERT_TRUE(test_support::waitUntil([&] { return model->shownRows()->rowCount() == all; }, 10000))
        << model->shownRows()->rowCount();
    EXPECT_EQ(model->shownRowOf(QStringLiteral("p/s9/l9/c9/9999")), all - 1);
    EXPECT_EQ(model->shownRowOf(QStringLiteral("p/s0/l0/c0/0")), 4);

    // Closing a site takes its 1,110 rows out of the list; opening brings them back.
    vm->treeExpansion().setTreeNodeExpanded(QStringLiteral("p/s0"), false);
    ASSERT_TRUE(test_support::waitUntil([&] { return model->shownRows()->rowCount() == all - 1110; }));
    EXPECT_EQ(model->shownRowOf(QStringLiteral("p/s0/l0")), -1);
    EXPECT_EQ(model->shownRowOf(QStringLiteral("p/s1")), 2);
    EXPECT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("p/s0/l0/c0/0")) == nullptr; }));
    vm->treeExpansion().setTreeNodeExpanded(QStringLiteral("p/s0"), true);
    ASSERT_TRUE(test_support::waitUntil([&] { return model->shownRows()->rowCount() == all; }));
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("p/s0/l0/c0/0")) != nullptr; }));

    // The keys: from the top, through the shown topics with messages.
    QTest::keyClick(host->window, Qt::Key_Tab);
    host->settle(50);
    ASSERT_TRUE(host->find(QStringLiteral("topicTree"))->hasActiveFocus());
    auto selectedTopic = [&] { return vm->selectedMessage() ? vm->selectedMessage()->topic : QString(); };
    QTest::keyClick(host->window, Qt::Key_Down);
    host->settle(20);
    EXPECT_EQ(selectedTopic(), QStringLiteral("p/s0/l0/c0/0"));
    QTest::keyClick(host->window, Qt::Key_Down);
    host->settle(20);
    EXPECT_EQ(selectedTopic(), QStringLiteral("p/s0/l0/c0/1"));
    EXPECT_TRUE(test_support::waitUntil([&] {
        QQuickItem* chip = inRow(QStringLiteral("p/s0/l0/c0/1"), "topicChip");
        return chip && chip->property("highlighted").toBool();
    }));

    vm->treeExpansion().collapseAll();
    ASSERT_TRUE(test_support::waitUntil([&] { return model->shownRows()->rowCount() == 1; }));
    EXPECT_NE(row(QStringLiteral("p")), nullptr);
}

TEST_F(TreeScreen, SecondaryClickOpensTheRowsMenuAndItsEntryRuns) {
    open();
    make();
    deliver(QStringLiteral("a/b/c"));
    show();
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("a/b/c")) != nullptr; }));
    QQuickItem* leaf = row(QStringLiteral("a/b/c"));
    host->click(leaf, Qt::RightButton, QPointF(leaf->width() - 20, leaf->height() / 2));
    ASSERT_TRUE(test_support::waitUntil([&] { return menu()->property("visible").toBool(); }));
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Copy \"a/b/c\""), QStringLiteral("Copy \"a/b/c/#\""),
                                        QStringLiteral("Copy \"a/b/+\""), QStringLiteral("-"),
                                        QStringLiteral("Subscribe to \"a/b/c/#\""),
                                        QStringLiteral("No subscription here(off)"), QStringLiteral("-"),
                                        QStringLiteral("Expand all"), QStringLiteral("Collapse all")}));
    QQuickItem* copyLevel = menuEntry(QStringLiteral("copyLevel"));
    ASSERT_NE(copyLevel, nullptr);
    host->settle(300);  // the menu's opening transition
    host->click(copyLevel);
    EXPECT_TRUE(test_support::waitUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("a/b/+"); }));
    EXPECT_TRUE(test_support::waitUntil([&] { return !menu()->property("visible").toBool(); }));
}

}  // namespace tree_screen_test
