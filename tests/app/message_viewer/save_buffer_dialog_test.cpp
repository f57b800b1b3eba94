/*
 * Loads the body of the save dialog on its own into a plain window and works it with mouse and key
 * events, as a user would. The counts and a blank name go in as initial properties, and the note
 * has to show both counts. A click on save with the blank name must show the error and send no
 * signal. After that a name is typed and confirmed with Return, and the signal must carry it
 * trimmed. The two steps share one dialog, so the second also shows that a refusal does not block
 * a later save.
 */
#include "app/message_viewer/widgets/save_buffer_dialog_model.h"
#include "app/ombrix_ui.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "run_task.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace save_buffer_dialog_test {

TEST(SaveBufferDialogScreen, ShowsBothCountsAndRefusesABlankName) {
    // The style has to be chosen before the first Qt Quick Controls are loaded; later calls have
    // no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    test_support::runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQuickWindow window;
    window.resize(520, 220);
    window.setColor(Qt::white);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/message_viewer/widgets/SaveBufferDialog.qml")));
    // Declared after the engine and the window, so the body is destroyed before both.
    std::unique_ptr<QQuickItem> body(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"name", QStringLiteral("  ")}, {"messageCount", 100000}, {"droppedCount", 2500}})));
    ASSERT_TRUE(body) << component.errorString().toStdString();
    body->setParentItem(window.contentItem());
    body->setPosition(QPointF(20, 20));
    body->setWidth(480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* note = body->findChild<QQuickItem*>(QStringLiteral("saveBufferNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("100,000")));
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("2,500")));

    // The signal is declared in QML and has no C++ member to point to, so the spy needs the string
    // form.
    QSignalSpy saved(body.get(), SIGNAL(saved(QString)));
    auto* save = body->findChild<QQuickItem*>(QStringLiteral("saveBufferSave"));
    ASSERT_NE(save, nullptr);
    // The click goes to the centre of the button, converted from the item's own coordinates to
    // those of the window.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
    EXPECT_EQ(saved.size(), 0);
    auto* error = body->findChild<QQuickItem*>(QStringLiteral("saveBufferError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/save_buffer_dialog.png"));
#endif

    auto* field = body->findChild<QQuickItem*>(QStringLiteral("saveBufferName"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    // The keys go to the item with the focus. The typed text joins the two blanks that are already
    // in the field.
    for (const QChar c : QStringLiteral(" Night shift ")) QTest::keyClick(&window, c.toLatin1());
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0][0].toString(), QStringLiteral("Night shift"));
}

}  // namespace save_buffer_dialog_test
