// The newsletter sign-up as the window offers it after its first frame:
// when it comes, what each answer stores, and that the privacy terms come
// before anything is sent.

#include "main_window_fixture.h"

#include "app/common/utils/diagnostics.h"
#include "app/shell/newsletter_signup_viewmodel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <functional>

namespace newsletter_dialog_test {

using test_support::runTask;
using test_support::waitUntil;

const QString kFlag = QStringLiteral("newsletterSignpDoNotShow");

// A window whose store has no newsletter flag yet.
class NewsletterDialog : public MainWindow {
protected:
    NewsletterDialog() { newsletterDoNotShow = std::nullopt; }

    NewsletterSignupViewmodel* viewmodel() const {
        return qvariant_cast<NewsletterSignupViewmodel*>(body()->property("viewmodel"));
    }
    QString errorOf(const char* field) const {
        return part(field)->property("control").value<QObject*>()->property("errorText").toString();
    }
    void typeInto(const char* field, const QString& text) {
        auto* in = qvariant_cast<QQuickItem*>(part(field)->property("field"));
        ASSERT_NE(in, nullptr) << field;
        click(in);
        in->forceActiveFocus();
        QMetaObject::invokeMethod(in, "selectAll");
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        settle(20);
    }
    bool offered() const {
        return dialog() && dialog()->property("title").toString() == VlmTranslator::instance().t(QStringLiteral("newsletter_signup.title"));
    }
    // The flag as stored: none while the store has no such key.
    std::optional<bool> storedFlag() const {
        const QJsonObject document = QJsonDocument::fromJson(sandbox.document().toUtf8()).object();
        if (!document.contains(kFlag)) return std::nullopt;
        return document.value(kFlag).toBool();
    }
};

class NewsletterOffer : public MainWindow, public ::testing::WithParamInterface<std::optional<bool>> {
protected:
    NewsletterOffer() { newsletterDoNotShow = GetParam(); }
};

TEST_P(NewsletterOffer, ComesAfterTheFirstFrameUnlessTheUserSaidNo) {
    const bool expected = GetParam() != true;
    if (expected) {
        ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
        EXPECT_EQ(openDialogs().first()->property("title").toString(),
                  VlmTranslator::instance().t(QStringLiteral("newsletter_signup.title")));
    } else {
        settle(1000);
        EXPECT_TRUE(openDialogs().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(StoredFlag, NewsletterOffer, ::testing::Values(std::nullopt, std::optional<bool>(false), std::optional<bool>(true)),
                         [](const auto& info) {
                             return info.param ? (*info.param ? std::string("DoNotShow") : std::string("Later")) : std::string("Unset");
                         });

TEST_F(NewsletterDialog, EachAnswerStoresItsFlagAndEscapeStoresNothing) {
    struct Case {
        const char* name;
        std::function<void()> answer;
        std::optional<bool> stored;
    };
    const std::vector<Case> cases{
        {"later", [&] { click(part("laterButton")); }, false},
        {"do not show again", [&] { click(part("doNotShowAgainButton")); }, true},
        {"escape", [&] { QTest::keyClick(window, Qt::Key_Escape); }, std::nullopt},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(LocalStore::kKey);
        // The first offer comes with the window, the others as at a new start.
        if (!first) controller->offerNewsletter();
        ASSERT_TRUE(waitUntil([&] { return offered(); }));
        settle(300);
        if (first) shoot(QStringLiteral("newsletter-dialog"));
        first = false;
        // The e-mail field has the focus as the dialog opens.
        EXPECT_TRUE(qvariant_cast<QQuickItem*>(part("emailField")->property("field"))->hasActiveFocus());

        c.answer();
        ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
        settle(100);
        EXPECT_EQ(storedFlag(), c.stored);
    }
}

TEST_F(NewsletterDialog, SignUpWaitsForThePrivacyTermsThenForAValidForm) {
    struct Capture {
        Capture() : wasEnabled(diagnostics::enabled()) {
            diagnostics::setEnabled(true);
            diagnostics::setSink([this](const QString& line) { lines.push_back(line); });
        }
        ~Capture() {
            diagnostics::setSink({});
            diagnostics::setEnabled(wasEnabled);
        }
        bool wasEnabled;
        std::vector<QString> lines;
    } capture;

    ASSERT_TRUE(waitUntil([&] { return offered(); }));
    settle(300);
    QPointer<NewsletterSignupViewmodel> vm = viewmodel();
    ASSERT_NE(vm, nullptr);
    auto* message = part("privacyMessage");
    EXPECT_FALSE(message->isVisible());

    // Without the privacy terms only their message shows: the form is not
    // checked and nothing is made to send, even with a valid address.
    click(part("signUpButton"));
    settle(100);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(errorOf("emailField").isEmpty());
    typeInto("emailField", QStringLiteral("zoe@example.org"));
    typeInto("firstnameField", QStringLiteral("Zoe"));
    click(part("signUpButton"));
    settle(100);
    ASSERT_TRUE(offered());
    EXPECT_FALSE(vm->newsletterSignup().has_value());
    EXPECT_EQ(storedFlag(), std::nullopt);
    shoot(QStringLiteral("newsletter-dialog-privacy"));

    // With the terms accepted the form is checked: a malformed address keeps
    // the dialog open with its error.
    click(part("privacyBox")->property("box").value<QQuickItem*>());
    settle();
    typeInto("emailField", QStringLiteral("zoe.example.org"));
    click(part("signUpButton"));
    settle(100);
    ASSERT_TRUE(offered());
    EXPECT_EQ(errorOf("emailField"), VlmTranslator::instance().t(QStringLiteral("vlm.common.emailnotvalid")));
    EXPECT_FALSE(vm->newsletterSignup().has_value());
    EXPECT_EQ(storedFlag(), std::nullopt);

    typeInto("emailField", QStringLiteral("zoe@example.org"));
    click(part("signUpButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle(100);
    EXPECT_EQ(storedFlag(), std::optional<bool>(true));

    // The sign-up's personal data reaches no console line.
    for (const QString& line : capture.lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("zoe"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

}  // namespace newsletter_dialog_test
