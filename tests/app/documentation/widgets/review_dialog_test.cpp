/*
 * Drives the review dialog as a user would, with clicks and key presses in a framed window, and
 * checks what is shown and what ends up in the result under review. A Review owns the result, the
 * view model over it and the dialog over that; edits made on screen pass through the view model
 * into the result, where the tests read them back. Items are looked up by object name among the
 * visible ones, so a lookup that finds nothing means "not shown". After a change made directly on
 * the view model the window must settle before the screen is read. Closing hands back false for
 * Cancel, true for Apply and a map for the hint button.
 */
#include "app/documentation/widgets/review_viewmodel.h"

#include "english_table.h"
#include "framed_dialog.h"
#include "review_fixtures.h"
#include "text_contrast.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace review_dialog_test {

using namespace review_fixtures;
using test_support::FramedDialog;

QString q(const char* text) { return QString::fromUtf8(text); }

// Searches depth first: a child is tested before its own subtree, and the subtree before the next
// sibling. Where several items share a name, the first in that order is returned. A null start
// gives null, so lookups can be chained.
QQuickItem* below(QQuickItem* from, const QString& name, bool shownOnly = true) {
    if (!from) return nullptr;
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name && (!shownOnly || child->isVisible())) return child;
        if (QQuickItem* found = below(child, name, shownOnly)) return found;
    }
    return nullptr;
}

// Counts repeated items such as list rows or error lines, where below() would stop at the first.
// Unlike below(), it needs a start item that is not null.
int countBelow(QQuickItem* from, const QString& name) {
    int n = 0;
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name && child->isVisible()) ++n;
        n += countBelow(child, name);
    }
    return n;
}

// A hidden item is skipped with its whole subtree. Empty texts are left out, since they paint
// nothing to check.
void eachShownText(QQuickItem* from, const std::function<void(QQuickItem*)>& visit) {
    for (QQuickItem* child : from->childItems()) {
        if (!child->isVisible()) continue;
        if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty()) visit(child);
        eachShownText(child, visit);
    }
}

// The review in its frame at 1280 x 800 over a result it keeps.
struct Review {
    // The order of these three members matters: they are destroyed in reverse, so the dialog goes
    // before the view model it shows, and the view model before the result it works on. Holding
    // the result by pointer keeps its address fixed.
    std::unique_ptr<DiscoveryResult> result;
    std::unique_ptr<ReviewViewmodel> vm;
    std::unique_ptr<FramedDialog> dialog;

    // The English texts are loaded first, so that the view model and the dialog are built with
    // them in place. The view model is handed to QML as a plain QObject pointer, and this struct
    // keeps ownership.
    explicit Review(DiscoveryResult r) : result(std::make_unique<DiscoveryResult>(std::move(r))) {
        test_support::loadEnglish();
        vm = std::make_unique<ReviewViewmodel>(*result);
        dialog = std::make_unique<FramedDialog>("docreview.title", "ReviewDialog {}",
                                                QVariantMap{{q("review"), QVariant::fromValue<QObject*>(vm.get())}}, 960);
    }
    QQuickItem* root() const { return qvariant_cast<QQuickItem*>(dialog->frame->property("contentItem")); }
    QQuickItem* find(const char* name) const { return below(root(), q(name)); }
    // A missing item gives a marker with its name instead of an empty string, so it cannot pass
    // for an item with an empty text.
    QString text(const char* name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString(u"<missing %1>"_qs.arg(q(name)));
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line. The pause afterwards lets the click take effect on screen before the caller looks.
    void click(const char* name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name;
        dialog->window.click(item);
        dialog->window.settle(50);
    }
    // Replaces the whole content key by key, so the checks also run on what lies between: typing
    // "label" passes through an empty field, "l", "la" and so on. An empty text leaves the field
    // cleared. Characters go through Latin-1, so the text must not hold others.
    void type(QQuickItem* field, const QString& text) {
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(dialog->window.window, Qt::Key_Backspace);
        for (const QChar c : text) QTest::keyClick(dialog->window.window, c.toLatin1());
        dialog->window.settle(30);
    }
};

// One template over 30 topics with a payload and a pattern for "id", a
// literal topic, a changed item and a documented node not seen.
DiscoveryResult sample() {
    DiscoveryResult r = emptyResult();
    r.sourceName = q("Night shift");
    NewItem t = newItem(q("plant/{id}/{name}/temp"), numbered(q("plant"), 30, q("temp")), 1500);
    // "name" gets no pattern, so the pattern text found on screen can only belong to "id".
    t.detected.patterns.insert(q("id"), q("\\d+"));
    t.observed.lastPayload = q("{\n  \"v\": 21.5,\n  \"unit\": \"C\"\n}");
    r.newItems.push_back(std::move(t));
    NewItem plain = newItem(q("status"));
    // Without counts the QoS fact has nothing to show, which a later test expects to read as a
    // dash.
    plain.observed.qosCounts.clear();
    r.newItems.push_back(std::move(plain));
    r.changedItems.push_back(changedItem(q("line/1/state"), {DifferenceKind::qos, DifferenceKind::retain}));
    r.notSeen.push_back(quietNode(q("quiet/topic"), q("A quiet topic")));
    return r;
}

TEST(ReviewDialogScreen, OpensOnTheTemplatesTabWithNameFieldsAndChecksThem) {
    Review review(sample());
    // The 40 topics and 2,000 messages come from the base result; they are not summed from the
    // items added in sample().
    EXPECT_EQ(review.text("reviewSummary"), q("Night shift · 40 topics analysed in 1 min, 2,000 messages"));
    EXPECT_EQ(review.find("reviewDropped"), nullptr);
    EXPECT_EQ(review.find("reviewError"), nullptr);
    EXPECT_EQ(review.find("reviewHintBox"), nullptr);
    // The template counts under both templates and added, hence 1 and 2 from two new items.
    const std::vector<std::pair<const char*, const char*>> badges = {
        {"reviewBadge_templates", "1"}, {"reviewBadge_added", "2"}, {"reviewBadge_changed", "1"}, {"reviewBadge_notSeen", "1"}};
    for (const auto& [name, count] : badges) EXPECT_EQ(review.text(name), q(count)) << name;

    EXPECT_EQ(review.text("reviewDetailHeading"), q("plant/{id}/{name}/temp"));
    QQuickItem* idField = review.find("reviewNameField_id");
    QQuickItem* nameField = review.find("reviewNameField_name");
    ASSERT_NE(idField, nullptr);
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(idField->width(), 200);
    EXPECT_EQ(review.text("reviewNamePattern"), q("\\d+"));
    // 30 topics: the first 12, then "…".
    EXPECT_EQ(countBelow(review.root(), q("reviewTopicLine")), 13);
    EXPECT_EQ(review.text("reviewPayload"), q("{\n  \"v\": 21.5,\n  \"unit\": \"C\"\n}"));
    QQuickItem* apply = review.find("reviewApply");
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isEnabled());
    review.dialog->shoot(q("review_dialog_templates.png"));

    // "id" typed into the field of "name": both fields say so, Apply waits.
    review.type(nameField, q("id"));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(countBelow(review.root(), q("reviewNameError")), 2);
    // The expected text is fetched by its translation key, so rewording the message does not break
    // the test.
    EXPECT_EQ(review.text("reviewNameError"), VlmTranslator::instance().tr(q("docreview.parameter.unique.error")));
    EXPECT_TRUE(nameField->hasActiveFocus());  // the field stays while typing
    review.dialog->shoot(q("review_dialog_names_invalid.png"));
    review.type(nameField, q("label"));
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(review.text("reviewDetailHeading"), q("plant/{id}/{label}/temp"));
    // The valid name has reached the result while the dialog is still open; Apply is not needed
    // for that.
    EXPECT_EQ(review.result->newItems[0].path(), q("plant/{id}/{label}/temp"));
    review.type(nameField, q(""));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(review.text("reviewNameError"), VlmTranslator::instance().tr(q("vlm.common.fieldrequired")));

    // Every text of the dialog reads at 4.5 : 1 at least (a badge on its
    // own colour; a disabled button is exempt).
    review.type(nameField, q("label"));
    eachShownText(review.root(), [](QQuickItem* t) {
        // A button's label sits on the button's own colour.
        if (t->parentItem() && t->parentItem()->inherits("QQuickAbstractButton") && t->property("color").value<QColor>() == Qt::white) return;
        const bool badge = t->objectName().startsWith(q("reviewBadge_"));
        // A badge is measured against the colour of its parent item; for other texts an invalid
        // QColor stands for "no background given".
        const QColor background = badge ? t->parentItem()->property("color").value<QColor>() : QColor();
        EXPECT_GE(test_support::textContrast(t, "color", background), 4.5) << t->property("text").toString().toStdString();
    });
}

TEST(ReviewDialogScreen, EachTabShowsItsItemsAndDetail) {
    Review review(sample());
    review.click("reviewTab_added");
    EXPECT_EQ(review.vm->tab(), ReviewTab::added);
    QQuickItem* list = review.find("reviewList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 2);
    // The literal topic: no QoS counted shows "–"; unticking accept shows the ignore box.
    review.vm->selectRow(1);
    review.dialog->window.settle(30);
    // The fact values share one object name, so all of them are scanned; find() would return just
    // the first.
    bool dash = false;
    eachShownText(review.root(), [&](QQuickItem* t) { dash |= t->objectName() == q("reviewFactValue") && t->property("text").toString() == q("–"); });
    EXPECT_TRUE(dash);
    EXPECT_EQ(review.find("reviewIgnoreRow"), nullptr);
    review.vm->setRowChecked(1, false);
    review.dialog->window.settle(30);
    ASSERT_NE(review.find("reviewIgnoreRow"), nullptr);
    review.click("reviewIgnoreCheck");
    // The click on the box is written straight into the result.
    EXPECT_TRUE(review.result->newItems[1].ignore);
    review.dialog->shoot(q("review_dialog_added.png"));
    // Accepting the topic again has to hide the ignore box and also clear the mark set through it.
    // Otherwise an accepted topic would keep an ignore mark nobody can see.
    review.vm->setRowChecked(1, true);
    review.dialog->window.settle(30);
    EXPECT_EQ(review.find("reviewIgnoreRow"), nullptr);
    EXPECT_FALSE(review.result->newItems[1].ignore);

    review.click("reviewTab_changed");
    // One box for each of the two differences of the changed item. The click below hits the first
    // one found, which is why differences[0] is the one adopted.
    EXPECT_EQ(countBelow(review.root(), q("reviewAdoptCheck")), 2);
    review.click("reviewAdoptCheck");
    EXPECT_TRUE(review.result->changedItems[0].differences[0].adopt);
    review.dialog->shoot(q("review_dialog_changed.png"));

    review.click("reviewTab_notSeen");
    ASSERT_NE(review.find("reviewNotSeenNote"), nullptr);
    review.dialog->shoot(q("review_dialog_notseen.png"));

    review.click("reviewCancel");
    // Cancel closes with false, although marks were changed before.
    EXPECT_TRUE(review.dialog->closed());
    EXPECT_EQ(review.dialog->result(), QVariant(false));
}

TEST(ReviewDialogScreen, AnEmptyResultShowsTheNotSeenTabAndApplies) {
    Review review(emptyResult());
    // With no items at all, the last tab is the one that opens.
    EXPECT_EQ(review.vm->tab(), ReviewTab::notSeen);
    EXPECT_EQ(review.text("reviewEmpty"), VlmTranslator::instance().tr(q("docreview.empty.notSeen")));
    for (const char* badge : {"reviewBadge_templates", "reviewBadge_added", "reviewBadge_changed", "reviewBadge_notSeen"})
        EXPECT_EQ(review.text(badge), q("0"));
    review.dialog->shoot(q("review_dialog_empty.png"));
    // Nothing to apply is still a valid review, so Apply is enabled and closes with true.
    review.click("reviewApply");
    EXPECT_TRUE(review.dialog->closed());
    EXPECT_EQ(review.dialog->result(), QVariant(true));
}

TEST(ReviewDialogScreen, TheHintButtonClosesWithTheHint) {
    DiscoveryResult r = emptyResult();
    r.dropped = 1234;
    r.errors << q("Connection lost at 08:01");
    // The levels before "acme" carry the hint: "uagv" is the interface name and "v2" the major
    // version that the closing result must report.
    r.newItems.push_back(newItem(q("uagv/v2/acme/{serial}/state"), {q("uagv/v2/acme/r1/state"), q("uagv/v2/acme/r2/state")}));
    Review review(std::move(r));
    EXPECT_TRUE(review.text("reviewDropped").contains(q("1,234")));
    EXPECT_EQ(review.text("reviewError"), q("Connection lost at 08:01"));
    EXPECT_TRUE(review.text("reviewHintText").contains(q("VDA 5050 2.x")));
    review.dialog->shoot(q("review_dialog_hint.png"));
    review.vm->setRowChecked(0, false);  // a mark changed, then the hint
    review.dialog->window.settle(30);
    review.click("reviewHintButton");
    ASSERT_TRUE(review.dialog->closed());
    // The hint button closes with a map instead of the true or false of the other two buttons, so
    // a caller can tell the three ways out apart.
    const QVariantMap hint = review.dialog->result().toMap();
    EXPECT_EQ(hint.value(q("majorVersion")).toString(), q("v2"));
    EXPECT_EQ(hint.value(q("interfaceName")).toString(), q("uagv"));
}

// At 1280 x 800 the dialog fits without its frame scrolling, whatever the
// summary holds: the tabs, the hint's button and Cancel and Apply show
// whole; the list keeps its height while there is room, and a long summary
// scrolls inside its own area.
TEST(ReviewDialogScreen, FitsTheWindowWithTheDroppedWarningErrorsAndHint) {
    struct Case {
        // One row of the layout table. A null shot takes no screenshot.
        const char* what;
        int errors;
        bool hint;
        int bodyHeight;         // 0: shrunk, but at least 240
        bool summaryScrolls;
        const char* shot;
    };
    const Case cases[] = {
        {"summary alone", 0, false, 440, false, nullptr},
        {"warning, one error, hint", 1, true, 0, false, "review_dialog_hint_fits.png"},
        {"warning, eight errors, hint", 8, true, 0, true, "review_dialog_errors_scroll.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscoveryResult r = emptyResult();
        r.sourceName = q("Night shift");
        // The dropped warning comes together with the errors, so the first case has a summary line
        // and nothing else above the list.
        if (c.errors > 0) r.dropped = 1234;
        for (int i = 1; i <= c.errors; ++i) r.errors << q("Connection lost at 08:0%1").arg(i);
        if (c.hint) {
            // These topics have the shape that brings up the hint; the plain "status" of the other
            // branch does not.
            r.newItems.push_back(newItem(q("uagv/v2/acme/{serial}/state"), {q("uagv/v2/acme/r1/state"), q("uagv/v2/acme/r2/state")}));
        } else {
            r.newItems.push_back(newItem(q("status")));
        }
        Review review(std::move(r));
        EXPECT_EQ(review.find("dialogScrollBar"), nullptr) << "the frame does not scroll";
        for (const char* name : {"reviewTabs", "reviewCancel", "reviewApply", "reviewSummaryArea", "reviewBody"}) {
            // Checked before shownWhole() is called, so that a missing item ends the test here
            // with its name.
            ASSERT_NE(review.find(name), nullptr) << name;
            EXPECT_TRUE(review.dialog->shownWhole(review.find(name))) << name;
        }
        EXPECT_EQ(review.find("reviewHintButton") != nullptr, c.hint);
        if (c.hint) {
            EXPECT_TRUE(review.dialog->shownWhole(review.find("reviewHintButton")));
        }
        // With room to spare the body must be exactly 440 high. When warning, errors and hint take
        // space it may shrink, but not below 240; from there on the summary has to scroll instead.
        const double body = review.find("reviewBody")->height();
        if (c.bodyHeight > 0) {
            EXPECT_EQ(body, c.bodyHeight);
        } else {
            EXPECT_GE(body, 240);
        }
        EXPECT_EQ(review.find("reviewSummaryScrollBar") != nullptr, c.summaryScrolls);
        // The summary line and the warning stay readable at the top.
        EXPECT_TRUE(review.dialog->shownWhole(review.find("reviewSummary")));
        if (c.errors > 0) {
            EXPECT_TRUE(review.dialog->shownWhole(review.find("reviewDropped")));
        }
        if (c.shot) review.dialog->shoot(q(c.shot));
    }
}

TEST(ReviewDialogScreen, AHundredThousandItemsOpenWithTheRowsOnScreenOnly) {
    Review review(manyNew(100000));
    // The result holds no templates, so the second tab opens.
    EXPECT_EQ(review.vm->tab(), ReviewTab::added);
    QQuickItem* list = review.find("reviewList");
    ASSERT_NE(list, nullptr);
    // This is the number of rows in the model; the count below is of row items that exist on
    // screen. The gap between the two is what keeps a large result usable.
    EXPECT_EQ(list->property("count").toInt(), 100000);
    const int rows = countBelow(list, q("reviewRow"));
    // Guards the upper limit, which a list without any rows would meet as well.
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 30);  // 440 high at 56 a row, with the view's cache
    // The second argument 0 is ListView.Beginning, which asks for the row at the top. The jump
    // must not leave the rows passed over behind as items.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 99990), Q_ARG(int, 0));
    review.dialog->window.settle(30);
    EXPECT_LT(countBelow(list, q("reviewRow")), 30);
    review.vm->selectRow(99995);
    review.dialog->window.settle(30);
    // The row number and the number in the topic agree because both count from 0; the topic pads
    // it to six digits.
    EXPECT_EQ(review.text("reviewDetailHeading"), q("fleet/099995/state"));
    review.dialog->shoot(q("review_dialog_large.png"));
}

}  // namespace review_dialog_test
