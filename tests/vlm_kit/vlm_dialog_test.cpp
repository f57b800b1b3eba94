/*
 * Checks how dialogs open, look, react to input and report their result, first on the bare
 * controller and then on real dialogs in a window. A request describes a dialog, the service
 * creates it, and the controller in it turns presses, Escape and action results into one closed
 * signal. A closed signal without a valid value means "none", which is kept apart from false and
 * from still being open. Since dialogs share one window and one translator, a test lets a dialog
 * go away before opening the next and restores the English texts after changing them.
 */
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/dialog/base_dialog_type.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"
#include "vlm_kit/src/ui/theme/vlm_theme.h"

#include "qml_host.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <optional>

namespace vlm_dialog_test {

// The library's English table, so that buttons read as a user sees them.
void loadEnglish() {
    // The table belongs to the shared translator and not to a test, so a test that sets other
    // texts calls this function again before it ends.
    VlmTranslator::instance().setTable(
        QJsonDocument::fromJson(R"({"vlm": {"common": {"ok": "OK", "save": "Save", "confirm": "Confirm", "yes": "Yes",
            "no": "No", "delete": "Delete", "cancel": "Cancel"},
            "dialog": {"formtitle": "Edit", "errortitle": "Error", "warningtitle": "Warning",
            "informationtitle": "Information", "confirmtitle": "Please confirm",
            "confirmdeletetitle": "Confirm deletion"}}})")
            .object(),
        {"en", {}});
}

// Member order matters: the service takes the address of the host's engine, so the host is built
// first and destroyed last.
struct DialogFixture {
    QmlHost host;
    VlmDialogService service{&host.engine};

    DialogFixture() {
        loadEnglish();
        service.setHost(host.content());
    }

    // Opens a dialog and records the value it closes with.
    struct Shown {
        QPointer<QObject> dialog;  // gone once the closed dialog is destroyed
        VlmDialogController* controller = nullptr;
        // Three states are told apart: nullopt means the dialog hasn't closed, a held but invalid
        // QVariant means it closed with none, and a valid one is the result. Tests check
        // has_value() before they look inside.
        std::optional<QVariant> result;
    };
    // Returns once the dialog has opened and settled. The record lives on the heap because the
    // connection below keeps its raw address, which must not move when the caller receives it; the
    // caller holds on to it for as long as the dialog can still close.
    std::unique_ptr<Shown> open(VlmDialogRequest request) {
        auto shown = std::make_unique<Shown>();
        shown->dialog = service.create(request);
        shown->controller = qvariant_cast<VlmDialogController*>(shown->dialog->property("controller"));
        QObject::connect(shown->controller, &VlmDialogController::closed,
                         [s = shown.get()](const QVariant& v) { s->result = v; });
        // The style's closing animation only costs the tests time.
        shown->dialog->setProperty("exit", QVariant::fromValue<QObject*>(nullptr));
        // The guarded pointer turns null if the dialog is destroyed meanwhile, so the wait ends
        // then too instead of using a dead object. It gives up after 2000 ms.
        test_support::waitUntil([d = shown->dialog] { return !d || d->property("opened").toBool(); }, 2000);
        host.settle();
        return shown;
    }
    // Waits until a dialog that was told to close is gone from the screen.
    void waitClosed(const Shown& s) {
        // A dialog counts as closed when it is destroyed or merely hidden. Waiting for this keeps
        // the next click or key from meeting a dialog that is still on its way out.
        test_support::waitUntil([d = s.dialog] { return !d || !d->property("visible").toBool(); }, 2000);
        host.settle();
    }
    // The dialog exposes its parts as properties holding items, so they are read by property name,
    // not by objectName. The dialog must still exist, and a name that holds no item gives null.
    QQuickItem* item(const Shown& s, const char* name) const { return qvariant_cast<QQuickItem*>(s.dialog->property(name)); }
};

VlmDialogRequest request(int type, QString message = QStringLiteral("A message")) {
    VlmDialogRequest r;
    r.type = type;
    r.message = std::move(message);
    return r;
}

// Builds a confirm action that finishes at once with a fixed value. The coroutine reads the value
// from the lambda's own capture, which works because a QCoro task starts running when called and
// this one never suspends.
std::function<QCoro::Task<QVariant>()> returning(QVariant value) {
    return [value]() -> QCoro::Task<QVariant> { co_return value; };
}

const std::vector<int> kAllKinds{BaseDialogType::Form, BaseDialogType::Error, BaseDialogType::Warning,
                                 BaseDialogType::Info, BaseDialogType::Confirm, BaseDialogType::YesNo,
                                 BaseDialogType::Delete};

TEST(VlmDialogController, ResultTable) {
    struct Case {
        const char* name;
        int type;
        std::function<void(VlmDialogController&)> act;
        std::optional<QVariant> expected;  // nullopt: stays open
    };
    // The rule behind the rows: false means "not done" and leaves a dialog open, except for an
    // error, which closes with true. Anything else passes through unchanged. That is why No has
    // its own pressNo(): sent through decide(), its false would keep the dialog open.
    const std::vector<Case> cases{
        {"true closes with true", BaseDialogType::Form, [](auto& c) { c.decide(true); }, QVariant(true)},
        {"false keeps a form open", BaseDialogType::Form, [](auto& c) { c.decide(false); }, std::nullopt},
        {"false keeps a yes/no open", BaseDialogType::YesNo, [](auto& c) { c.decide(false); }, std::nullopt},
        {"false closes an error with true", BaseDialogType::Error, [](auto& c) { c.decide(false); }, QVariant(true)},
        {"a text closes with it", BaseDialogType::Form, [](auto& c) { c.decide(QStringLiteral("t")); }, QVariant("t")},
        {"none closes with none", BaseDialogType::Confirm, [](auto& c) { c.decide(QVariant()); }, QVariant()},
        {"No closes with false", BaseDialogType::YesNo, [](auto& c) { c.pressNo(); }, QVariant(false)},
        {"dismiss closes with none", BaseDialogType::Delete, [](auto& c) { c.dismiss(); }, QVariant()},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh controller, with its type set before it opens, so no row depends
        // on the one before.
        VlmDialogController controller;
        controller.setType(c.type);
        controller.open();
        std::optional<QVariant> result;
        int closings = 0;
        QObject::connect(&controller, &VlmDialogController::closed, [&](const QVariant& v) {
            result = v;
            ++closings;
        });
        c.act(controller);
        controller.dismiss();  // a second end changes nothing once closed
        // For rows that should stay open, the dismiss above is the first real end: one closing
        // with no value. Had the action closed the dialog itself, the recorded value would be
        // valid. The loop moves on here because there is no expected value to read.
        if (!c.expected) {
            EXPECT_EQ(closings, 1) << c.name;  // only the trailing dismiss closed it
            EXPECT_FALSE(result->isValid()) << c.name;
            continue;
        }
        EXPECT_EQ(closings, 1) << c.name;
        // Validity is compared on its own so that closing with none can't be mistaken for closing
        // with false.
        EXPECT_EQ(result->isValid(), c.expected->isValid()) << c.name;
        EXPECT_EQ(*result, *c.expected) << c.name;
    }
}

// Covers the case of a dismissed dialog whose answer comes in late: the first end wins, and the
// later true neither reopens nor closes it a second time.
TEST(VlmDialogController, ValueArrivingAfterCloseIsIgnored) {
    VlmDialogController controller;
    controller.open();
    int closings = 0;
    QObject::connect(&controller, &VlmDialogController::closed, [&] { ++closings; });
    controller.dismiss();
    controller.decide(true);
    EXPECT_EQ(closings, 1);
}

TEST(VlmDialog, KindsChooseTitleIconAndPrimaryLabel) {
    DialogFixture f;
    struct Expect {
        int type;
        const char* title;
        const char* primary;
        bool icon;
    };
    // Confirm and YesNo share the title "Please confirm" and differ only in the button, "Confirm"
    // against "Yes". The form is the one kind without a header icon. The texts are those from
    // loadEnglish().
    for (const Expect& e : {Expect{BaseDialogType::Form, "Edit", "Save", false},
                            Expect{BaseDialogType::Error, "Error", "OK", true},
                            Expect{BaseDialogType::Warning, "Warning", "OK", true},
                            Expect{BaseDialogType::Info, "Information", "OK", true},
                            Expect{BaseDialogType::Confirm, "Please confirm", "Confirm", true},
                            Expect{BaseDialogType::YesNo, "Please confirm", "Yes", true},
                            Expect{BaseDialogType::Delete, "Confirm deletion", "Delete", true}}) {
        auto shown = f.open(request(e.type));
        EXPECT_EQ(shown->dialog->property("shownTitle").toString(), e.title);
        EXPECT_EQ(f.item(*shown, "primaryButton")->property("label").toString(), e.primary);
        EXPECT_EQ(f.item(*shown, "headerIconItem")->isVisible(), e.icon) << e.type;
        shown->controller->dismiss();
        f.host.settle();
    }
}

TEST(VlmDialog, PrimaryButtonEnterEscapeAndOutsideClick) {
    DialogFixture f;
    // Runs the same ways of ending a dialog for each kind: confirming gives true, while leaving by
    // Escape, a click outside or Cancel gives none.
    for (int type : kAllKinds) {
        auto ok = f.open(request(type));
        f.host.click(f.item(*ok, "primaryButton"));
        // An assertion rather than an expectation, because reading an empty optional on the next
        // line would be undefined.
        ASSERT_TRUE(ok->result.has_value()) << type;
        EXPECT_EQ(*ok->result, QVariant(true)) << type;
        f.waitClosed(*ok);

        auto enter = f.open(request(type));
        f.host.key(Qt::Key_Return);
        ASSERT_TRUE(enter->result.has_value()) << type;
        EXPECT_EQ(*enter->result, QVariant(true)) << type;
        f.waitClosed(*enter);

        auto escape = f.open(request(type));
        f.host.key(Qt::Key_Escape);
        ASSERT_TRUE(escape->result.has_value()) << type;
        EXPECT_FALSE(escape->result->isValid()) << type;
        f.waitClosed(*escape);

        auto outside = f.open(request(type));
        // Goes straight to the window, since the point near its top left corner belongs to no part
        // of the dialog.
        QTest::mouseClick(f.host.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(outside->result.has_value()) << type;
        EXPECT_FALSE(outside->result->isValid()) << type;
        f.waitClosed(*outside);

        auto withCancel = request(type);
        // Cancel is off by default in these requests, so it is switched on before the dialog is
        // created.
        withCancel.showCancel = true;
        auto cancelled = f.open(withCancel);
        f.host.click(f.item(*cancelled, "cancelButtonItem"));
        ASSERT_TRUE(cancelled->result.has_value()) << type;
        EXPECT_FALSE(cancelled->result->isValid()) << type;
        f.waitClosed(*cancelled);

        // A false result closes an error dialog with true and keeps any other open.
        auto falseResult = f.open(request(type).withConfirm(returning(false)));
        f.host.click(f.item(*falseResult, "primaryButton"));
        f.host.settle();
        if (type == BaseDialogType::Error) {
            ASSERT_TRUE(falseResult->result.has_value());
            EXPECT_EQ(*falseResult->result, QVariant(true));
        } else {
            EXPECT_FALSE(falseResult->result.has_value()) << type;
            // The dialog is still open here by design, so the test has to end it; otherwise the
            // wait below would run into its time limit and the next dialog would open on top of
            // this one.
            falseResult->controller->dismiss();
        }
        f.waitClosed(*falseResult);

        // A value that isn't a bool is handed on whole: the map returned by the action arrives as
        // the result, with its topic still "a/b".
        auto value = f.open(request(type).withConfirm(returning(QVariantMap{{"topic", "a/b"}})));
        f.host.click(f.item(*value, "primaryButton"));
        ASSERT_TRUE(value->result.has_value()) << type;
        EXPECT_EQ(value->result->toMap().value("topic").toString(), "a/b") << type;
        f.waitClosed(*value);
    }
}

TEST(VlmDialog, NoAndCancelButtons) {
    DialogFixture f;
    // Only YesNo is tried here, as its three buttons allow three answers: Yes, No with false, and
    // Cancel with none. The request is passed by value, so the same one can open a second dialog
    // further down.
    auto r = request(BaseDialogType::YesNo);
    r.showCancel = true;
    auto no = f.open(r);
    auto* noButton = f.item(*no, "noButtonItem");
    auto* cancel = f.item(*no, "cancelButtonItem");
    auto* yes = f.item(*no, "primaryButton");
    ASSERT_TRUE(noButton->isVisible());
    ASSERT_TRUE(cancel->isVisible());
    // Cancel stands apart at the start; No sits left of Yes at the end.
    EXPECT_LT(cancel->x() + cancel->width(), noButton->x());
    EXPECT_LT(noButton->x() + noButton->width(), yes->x());
    EXPECT_EQ(cancel->property("text").toString(), "Cancel");  // the key "Cancel" reads as itself
    f.host.click(noButton);
    ASSERT_TRUE(no->result.has_value());
    EXPECT_EQ(*no->result, QVariant(false));
    // Gives the closed dialog time to disappear before the second one opens.
    f.host.settle(250);

    auto cancelled = f.open(r);
    f.host.click(f.item(*cancelled, "cancelButtonItem"));
    ASSERT_TRUE(cancelled->result.has_value());
    EXPECT_FALSE(cancelled->result->isValid());
}

TEST(VlmDialog, ButtonsStackPrimaryFirstWhenTheRowDoesNotFit) {
    DialogFixture f;
    // Set after the fixture has loaded the English texts and before the dialog is created. These
    // keys are written with dots, while loadEnglish() nests them; both forms address the same
    // texts.
    VlmTranslator::instance().setTable(
        QJsonDocument::fromJson(R"({"vlm.common.yes": "Yes, stop the recording and close the project now",
                                    "vlm.common.no": "No, keep recording and leave the project open"})").object(),
        {"en", {}});
    auto r = request(BaseDialogType::YesNo);
    r.showCancel = true;
    auto shown = f.open(r);
    auto* yes = f.item(*shown, "primaryButton");
    auto* no = f.item(*shown, "noButtonItem");
    auto* cancel = f.item(*shown, "cancelButtonItem");
    auto* actions = f.item(*shown, "actionsItem");
    // Long labels push the actions into their stacked layout. From top to bottom the order is Yes,
    // No, Cancel, so the primary button comes first, whereas in a row it stands last.
    EXPECT_TRUE(actions->property("overflow").toBool());
    EXPECT_LT(yes->y(), no->y());
    EXPECT_LT(no->y(), cancel->y());
    // The gap between stacked buttons: the top of No minus the bottom of Yes.
    EXPECT_EQ(no->y() - (yes->y() + yes->height()), 8);
    // All at the end of the row.
    EXPECT_NEAR(yes->x() + yes->width(), no->x() + no->width(), 0.5);
    EXPECT_NEAR(cancel->x() + cancel->width(), yes->x() + yes->width(), 0.5);
    shown->controller->dismiss();
    // Puts the short labels back for the tests that follow.
    loadEnglish();
}

TEST(VlmDialog, ConfirmActionResults) {
    DialogFixture f;
    auto text = f.open(request(BaseDialogType::Form).withConfirm(returning(QStringLiteral("saved"))));
    f.host.click(f.item(*text, "primaryButton"));
    ASSERT_TRUE(text->result.has_value());
    EXPECT_EQ(text->result->toString(), "saved");
    f.host.settle(250);

    // The false result is easy to miss, as nothing visible happens; the test therefore checks both
    // that no result came and that the dialog is still shown.
    auto stays = f.open(request(BaseDialogType::Form).withConfirm(returning(false)));
    f.host.click(f.item(*stays, "primaryButton"));
    f.host.settle();
    EXPECT_FALSE(stays->result.has_value());
    EXPECT_TRUE(stays->dialog->property("visible").toBool());
    stays->controller->dismiss();
    f.host.settle(250);

    auto error = f.open(request(BaseDialogType::Error).withConfirm(returning(false)));
    f.host.click(f.item(*error, "primaryButton"));
    ASSERT_TRUE(error->result.has_value());
    EXPECT_EQ(*error->result, QVariant(true));
    f.host.settle(250);

    // An invalid value still counts as an answer: the dialog closes, and the optional holds a
    // QVariant with nothing in it.
    auto none = f.open(request(BaseDialogType::Confirm).withConfirm(returning(QVariant())));
    f.host.click(f.item(*none, "primaryButton"));
    ASSERT_TRUE(none->result.has_value());
    EXPECT_FALSE(none->result->isValid());
    f.host.settle(250);

    auto disabled = request(BaseDialogType::Info);
    // Without an action the primary button is disabled, and Return must respect that too instead
    // of going round the button. Dismissing still works.
    disabled.action = VlmDialogRequest::Action::None;
    auto inert = f.open(disabled);
    EXPECT_FALSE(f.item(*inert, "primaryButton")->isEnabled());
    f.host.key(Qt::Key_Return);
    EXPECT_FALSE(inert->result.has_value());
    inert->controller->dismiss();
}

TEST(VlmDialog, DoublePressRunsTheActionOnce) {
    DialogFixture f;
    // The gate keeps the action suspended until the test finishes it, which holds the dialog in
    // its busy state while the extra presses arrive.
    VlmFuture gate;
    int runs = 0;
    auto shown = f.open(request(BaseDialogType::Form).withConfirm([&]() -> QCoro::Task<QVariant> {
        // Counted before the await, so a second start would show up at once and not only after the
        // gate opens.
        ++runs;
        co_return co_await gate.result();
    }));
    auto* primary = f.item(*shown, "primaryButton");
    f.host.click(primary);
    f.host.click(primary);
    f.host.key(Qt::Key_Return);
    EXPECT_EQ(runs, 1);
    // While the action runs, the button is both busy and disabled; this is what swallows the
    // second click, and Return is ignored as well.
    EXPECT_TRUE(primary->property("busy").toBool());
    EXPECT_FALSE(primary->isEnabled());
    gate.finish(QStringLiteral("once"));
    // The action resumes after the gate finishes and only then closes the dialog, so the result is
    // waited for rather than read directly.
    ASSERT_TRUE(test_support::waitUntil([&] { return shown->result.has_value(); }));
    EXPECT_EQ(shown->result->toString(), "once");
}

TEST(VlmDialog, FailingActionKeepsDialogOpenAndShowsTheError) {
    DialogFixture f;
    int runs = 0;
    // The co_return behind the throw is never reached, but it makes this lambda a coroutine.
    // Without it the exception would leave the call itself instead of being stored in the task and
    // delivered to whoever awaits it.
    auto shown = f.open(request(BaseDialogType::Form).withConfirm([&]() -> QCoro::Task<QVariant> {
        ++runs;
        throw std::runtime_error("Cannot save");
        co_return QVariant();
    }));
    f.host.click(f.item(*shown, "primaryButton"));
    f.host.settle();
    EXPECT_FALSE(shown->result.has_value());
    EXPECT_EQ(shown->controller->errorText(), "Cannot save");
    // A failure has to end the busy state, so the user can try again; the second press raises the
    // count to 2.
    EXPECT_TRUE(f.item(*shown, "primaryButton")->isEnabled());
    f.host.click(f.item(*shown, "primaryButton"));
    EXPECT_EQ(runs, 2);
    shown->controller->dismiss();
}

TEST(VlmDialog, ShowIsAwaitedAndNavigatorPopClosesTheFrontDialog) {
    DialogFixture f;
    VlmNavigationService navigation;
    // Connects navigation with the dialog service, so that pop() has dialogs to close.
    navigation.navigatorKey().attach(&f.service);
    std::optional<QVariant> result;
    // Started below without being awaited: it runs until show() suspends and writes the result
    // when the dialog ends. The lambda is a named variable because the suspended coroutine still
    // uses its captures.
    auto caller = [&]() -> QCoro::Task<> { result = co_await f.service.show(request(BaseDialogType::Form)); };
    caller();
    f.host.settle(250);
    ASSERT_EQ(f.service.openDialogs().size(), 1);
    // The popped value travels through the front dialog and comes out of show(), just as if the
    // dialog had closed with it.
    test_support::runTask(navigation.pop(QVariant(QStringLiteral("a project"))));
    ASSERT_TRUE(test_support::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->toString(), "a project");
    f.host.settle(250);
    EXPECT_TRUE(f.service.openDialogs().isEmpty());

    // Cleared so that the wait for the second dialog can't be satisfied by the first one's value.
    result.reset();
    caller();
    f.host.settle(250);
    ASSERT_EQ(f.service.openDialogs().size(), 1);
    test_support::runTask(navigation.pop());
    ASSERT_TRUE(test_support::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->isValid());
}

TEST(VlmDialog, QmlCallersOpenThroughTheServiceAndGetAFuture) {
    DialogFixture f;
    // The same request as a plain map, the form a QML caller passes. Its action is a JavaScript
    // function that returns a text directly instead of a coroutine, and that text becomes the
    // result.
    QVariantMap options{{"type", BaseDialogType::Confirm},
                        {"message", "Send?"},
                        {"confirmAction", QVariant::fromValue(f.host.engine.evaluate("(function() { return 'sent' })"))}};
    VlmFuture* future = f.service.open(options);
    QPointer<VlmFuture> guard(future);
    std::optional<QVariant> value;
    // Connected right after open() returns and before the event loop runs, so the end of the
    // dialog can't be missed.
    QObject::connect(future, &VlmFuture::finished, [&](const QVariant& v) { value = v; });
    f.host.settle(250);
    f.host.key(Qt::Key_Return);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toString(), "sent");
}

// The body grows with its text between 500 and 600: a short text gives 500, and 400 wide letters
// stop at 600. A requested width may exceed the upper limit, so 700 stays 700, but not undercut
// the lower one, so 300 becomes 500.
TEST(VlmDialog, WidthsOfTheBody) {
    DialogFixture f;
    auto plain = f.open(request(BaseDialogType::Info, QStringLiteral("short")));
    EXPECT_EQ(f.item(*plain, "bodyItem")->width(), 500);
    plain->controller->dismiss();
    f.host.settle(250);

    auto longText = f.open(request(BaseDialogType::Info, QString(400, QLatin1Char('w'))));
    EXPECT_EQ(f.item(*longText, "bodyItem")->width(), 600);
    longText->controller->dismiss();
    f.host.settle(250);

    auto fixed = request(BaseDialogType::Info);
    fixed.width = 700;
    auto wide = f.open(fixed);
    EXPECT_EQ(f.item(*wide, "bodyItem")->width(), 700);
    wide->controller->dismiss();
    f.host.settle(250);

    fixed.width = 300;
    auto narrow = f.open(fixed);
    EXPECT_EQ(f.item(*narrow, "bodyItem")->width(), 500);
    narrow->controller->dismiss();
}

TEST(VlmDialog, LongMessageScrollsWhileHeaderAndButtonsStayVisible) {
    // A window only 400 high, too low for sixty lines of text. The fixture isn't used because it
    // builds its own host.
    QmlHost host(QByteArray(), 900, 400);
    loadEnglish();
    VlmDialogService service(&host.engine);
    service.setHost(host.content());
    QStringList lines;
    for (int i = 0; i < 60; ++i) lines << QStringLiteral("Line %1").arg(i);
    QObject* dialog = service.create(request(BaseDialogType::Info, lines.join('\n')));
    host.settle(250);
    auto* body = qvariant_cast<QQuickItem*>(dialog->property("bodyItem"));
    auto* primary = qvariant_cast<QQuickItem*>(dialog->property("primaryButton"));
    // Content higher than the body means that the body scrolls. The two checks below confirm that
    // it alone gives way: the button ends within the window's 400 pixels and the header starts no
    // higher than 0.
    EXPECT_GT(body->property("contentHeight").toDouble(), body->height());
    const QPointF buttonBottom = primary->mapToScene(QPointF(0, primary->height()));
    EXPECT_LE(buttonBottom.y(), 400);
    EXPECT_GE(qvariant_cast<QQuickItem*>(dialog->property("headerItem"))->mapToScene(QPointF(0, 0)).y(), 0);
}

TEST(VlmDialog, FocusedFieldIsRevealedWhenTheBodyShrinks) {
    // The 500 pixel spacer pushes the field far down. At a window height of 800 it still fits, but
    // not at 420.
    QmlHost host(R"(
        Component {
            id: form
            Column {
                width: 400
                Rectangle { width: 10; height: 500; color: "transparent" }
                VlmReactiveTextField { objectName: "field"; width: 300; label: "Name" }
            }
        }
        property alias formComponent: form
    )", 900, 800);
    loadEnglish();
    VlmDialogService service(&host.engine);
    service.setHost(host.content());
    VlmDialogRequest r = request(BaseDialogType::Form);
    r.content = qvariant_cast<QQmlComponent*>(host.root->property("formComponent"));
    QObject* dialog = service.create(r);
    host.settle(250);
    auto* body = qvariant_cast<QQuickItem*>(dialog->property("bodyItem"));
    // The dialog creates its own instance of the component, so the field is looked up below
    // contentObject and not in the host's scene.
    auto* field = qvariant_cast<QQuickItem*>(dialog->property("contentObject"))->findChild<QQuickItem*>("field");
    ASSERT_NE(field, nullptr);
    qvariant_cast<QQuickItem*>(field->property("field"))->forceActiveFocus();
    host.settle();
    // The starting point: the focused field is in view already, so nothing has scrolled.
    EXPECT_EQ(body->property("contentY").toDouble(), 0);
    host.window->setHeight(420);  // the dialog gets less room
    ASSERT_TRUE(test_support::waitUntil([&] { return body->property("contentY").toDouble() > 0; }, 2000));
    // Mapped into the body, the field's lower edge shows where it sits in the visible part. It
    // should meet the body's lower edge within a pixel, so the body scrolled just far enough to
    // reveal it.
    const double fieldBottom = field->mapToItem(body, QPointF(0, field->height())).y();
    EXPECT_NEAR(fieldBottom, body->height(), 1.0);
    // Enter in the field confirms the dialog.
    auto* controller = qvariant_cast<VlmDialogController*>(dialog->property("controller"));
    std::optional<QVariant> result;
    QObject::connect(controller, &VlmDialogController::closed, [&](const QVariant& v) { result = v; });
    host.key(Qt::Key_Return);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QVariant(true));
}

TEST(VlmDialog, TakesTheThemeOfThePlaceItIsOpenedFrom) {
    QmlHost host(R"(
        VlmTheme {
            objectName: "appTheme"
            anchors.fill: parent
            themeData: VlmThemeData { dialogThemeData: VlmDialogThemeData { actionsPadding: 16 } }
            Item { objectName: "page"; anchors.fill: parent }
        }
    )");
    loadEnglish();
    VlmDialogService service(&host.engine);
    service.setHost(host.content());
    // The second argument names the place the dialog is opened from, and the theme is looked up
    // from there: 16 for an item inside the VlmTheme. Without it the dialog, placed outside that
    // theme, gets 8.
    QObject* fromPage = service.create(request(BaseDialogType::Info), host.find<QQuickItem>("page"));
    host.settle(250);
    auto* actions = qvariant_cast<QQuickItem*>(fromPage->property("actionsItem"));
    EXPECT_EQ(actions->property("pad").toDouble(), 16);
    // The first dialog is closed before the second is created, so that only one is on screen at a
    // time.
    QMetaObject::invokeMethod(fromPage, "close");
    host.settle(250);
    QObject* fromRoot = service.create(request(BaseDialogType::Info));
    host.settle(250);
    EXPECT_EQ(qvariant_cast<QQuickItem*>(fromRoot->property("actionsItem"))->property("pad").toDouble(), 8);
}

TEST(VlmDialog, Screenshots) {
    DialogFixture f;
    // Beside the test program, inside the build folder.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("screenshots"));
    // Creates missing parent folders as well and does no harm when the folder is already there.
    QDir().mkpath(folder);
    // Indexed by the kind's own number, not by its place in kAllKinds, so the order here has to
    // follow the values of BaseDialogType.
    const char* names[] = {"form", "error", "warning", "info", "confirm", "yesNo", "delete"};
    for (int type : kAllKinds) {
        // The text mixes bold, a quote, italics, a link and raw HTML, the last of which should
        // appear as written.
        auto r = request(type, QStringLiteral(
            "The broker at **test.example:1883** refused the connection.\n"
            "> Not authorized (0x87)\n"
            "Check the *user name* and password, or read [the guide](https://example.com/guide). <b>stays literal</b>"));
        r.showCancel = type == BaseDialogType::YesNo || type == BaseDialogType::Form;
        auto shown = f.open(r);
        f.host.settle(100);
        const QImage image = f.host.window->grabWindow();
        const QString path = folder + QStringLiteral("/vlm_dialog_%1.png").arg(QString::fromLatin1(names[type]));
        // Only the saving is checked, not the picture; the files are for looking at. Each run
        // writes to the same names, so older pictures are replaced.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        shown->controller->dismiss();
        f.host.settle(250);
    }
}

TEST(VlmDialog, DeclaredInAScreenItOpensAgainAfterClosing) {
    // Unlike the dialogs made by the service, this one is part of the scene and is opened three
    // times. The list is reassigned through concat, and an undefined result is stored as "none" so
    // that it leaves a visible entry.
    QmlHost host(R"(
        property var results: []
        VlmDialog {
            objectName: "dialog"
            type: BaseDialogType.YesNo
            message: "Stop the recording?"
            onFinished: function(result) { results = results.concat([result === undefined ? "none" : result]) }
        }
    )");
    loadEnglish();
    QObject* dialog = host.find<QObject>("dialog");
    // Each opening must start afresh: an end left over from the Escape would swallow the later
    // answers. Escape, Return and No should leave exactly three entries: "none", true and false.
    QMetaObject::invokeMethod(dialog, "open");
    host.settle(250);
    host.key(Qt::Key_Escape);
    host.settle(250);
    QMetaObject::invokeMethod(dialog, "open");
    host.settle(250);
    host.key(Qt::Key_Return);
    host.settle(250);
    QMetaObject::invokeMethod(dialog, "open");
    host.settle(250);
    host.click(qvariant_cast<QQuickItem*>(dialog->property("noButtonItem")));
    const QVariantList results = host.root->property("results").toList();
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].toString(), "none");
    EXPECT_EQ(results[1], QVariant(true));
    EXPECT_EQ(results[2], QVariant(false));
}

}  // namespace vlm_dialog_test
