// The program's file and folder dialogs for real: the dialog shown over the
// window (Qt Quick's own where the platform has none, offscreen and on a
// plain X server), played as a user plays it, and the path the service hands
// back; a dialog that cannot be shown says why to its caller and in the
// diagnostics.

#include "app/widgets/file_dialogs.h"

#include "diagnostic_capture.h"
#include "english_table.h"
#include "qml_window.h"
#include "quick_file_dialog.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace file_dialogs_test {

using test_support::QmlWindow;
using test_support::QuickFileDialog;
using test_support::startTask;

class RealFileDialogs : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        test_support::loadEnglish();
        FileDialogs::setCurrent(nullptr);
        ASSERT_TRUE(dir.isValid());
        write(QStringLiteral("readings.json"), "{\"t\": 21.5}");
        write(QStringLiteral("notes.txt"), "plain text");
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("archive")));
        write(QStringLiteral("archive/old.json"), "[]");
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void screenshot(QmlWindow& w, const QString& name) {
        w.settle(300);
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }
    // The dialog lies whole inside the window.
    static void expectInside(QmlWindow& w, const QuickFileDialog& dialog) {
        QQuickItem* panel = dialog.panel();
        const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_TRUE(QRectF(0, 0, w.window->width(), w.window->height()).contains(box)) << "the dialog is cut off";
        EXPECT_GE(box.width(), 400);
        EXPECT_GE(box.height(), 300);
    }
};

TEST_F(RealFileDialogs, AFileChosenInTheDialogOverTheWindowComesBackWithItsPath) {
    QmlWindow w("", 1280, 800);
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current(w.window->contentItem());
    auto picking = startTask(dialogs->pickFile(QStringLiteral("Choose readings"), {QStringLiteral("json")}, true));
    QuickFileDialog dialog = QuickFileDialog::waitFor(w.window);
    ASSERT_TRUE(dialog.found()) << "no file dialog was shown";
    EXPECT_FALSE(dialog.isFolderDialog());
    EXPECT_EQ(dialog.title(), QStringLiteral("Choose readings"));
    EXPECT_EQ(dialog.acceptText(), QStringLiteral("Open"));
    expectInside(w, dialog);
    ASSERT_TRUE(dialog.goTo(dir.path()));
    // JSON files and folders only.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.entries().contains(QStringLiteral("readings.json")); }));
    EXPECT_TRUE(dialog.entries().contains(QStringLiteral("archive")));
    EXPECT_FALSE(dialog.entries().contains(QStringLiteral("notes.txt")));
    screenshot(w, QStringLiteral("file_dialog_open"));
    ASSERT_TRUE(dialog.select(QStringLiteral("readings.json")));
    ASSERT_TRUE(dialog.accept());
    ASSERT_TRUE(picking->finish());
    ASSERT_FALSE(picking->error);
    ASSERT_TRUE(picking->value && *picking->value) << "the chosen file did not come back";
    EXPECT_EQ((*picking->value)->path, dir.filePath(QStringLiteral("readings.json")));
    EXPECT_EQ((*picking->value)->name, QStringLiteral("readings.json"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isOpen(); }, 3000));

    // The next dialog starts where the last one ended, for any file; a
    // cancel answers none.
    auto again = startTask(dialogs->pickFile(QStringLiteral("Any file"), {}, false));
    QuickFileDialog second = QuickFileDialog::waitFor(w.window);
    ASSERT_TRUE(second.found());
    EXPECT_EQ(QDir(second.currentFolder()).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.entries().contains(QStringLiteral("notes.txt")); }));
    ASSERT_TRUE(second.cancel());
    ASSERT_TRUE(again->finish());
    ASSERT_FALSE(again->error);
    ASSERT_TRUE(again->value);
    EXPECT_FALSE(*again->value);
}

TEST_F(RealFileDialogs, AFolderChosenInTheDialogComesBackWithItsPath) {
    QmlWindow w("", 1280, 800);
    // A view model made outside QML asks: the dialog shows over the program's window.
    QObject viewModel;
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current(&viewModel);
    auto choosing = startTask(dialogs->chooseFolder(QStringLiteral("Recordings folder")));
    QuickFileDialog dialog = QuickFileDialog::waitFor(w.window);
    ASSERT_TRUE(dialog.found()) << "no folder dialog was shown";
    EXPECT_TRUE(dialog.isFolderDialog());
    EXPECT_EQ(dialog.title(), QStringLiteral("Recordings folder"));
    EXPECT_EQ(dialog.acceptText(), QStringLiteral("Choose folder"));
    expectInside(w, dialog);
    ASSERT_TRUE(dialog.goTo(dir.path()));
    screenshot(w, QStringLiteral("folder_dialog_open"));
    ASSERT_TRUE(dialog.select(QStringLiteral("archive")));
    ASSERT_TRUE(dialog.accept());
    ASSERT_TRUE(choosing->finish());
    ASSERT_FALSE(choosing->error);
    ASSERT_TRUE(choosing->value && *choosing->value) << "the chosen folder did not come back";
    EXPECT_EQ(QDir(**choosing->value).absolutePath(), QDir(dir.filePath(QStringLiteral("archive"))).absolutePath());
}

TEST_F(RealFileDialogs, ASaveDialogProposesTheNameAndGivesThePathTyped) {
    QmlWindow w("", 1280, 800);
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current(w.window->contentItem());
    auto saving = startTask(dialogs->saveFile(QStringLiteral("Export"), QStringLiteral("plant.md"), {QStringLiteral("md")}));
    QuickFileDialog dialog = QuickFileDialog::waitFor(w.window);
    ASSERT_TRUE(dialog.found()) << "no save dialog was shown";
    EXPECT_EQ(dialog.typedName(), QStringLiteral("plant.md"));
    EXPECT_EQ(dialog.acceptText(), QStringLiteral("Save"));
    // The proposed name stays the file to save in the folder the user goes to.
    ASSERT_TRUE(dialog.goTo(dir.path()));
    EXPECT_EQ(dialog.typedName(), QStringLiteral("plant.md"));
    EXPECT_TRUE(dialog.canAccept());
    // A name typed in place of it is saved at once, without leaving the field.
    ASSERT_TRUE(dialog.typeName(QStringLiteral("plant-2024.md")));
    screenshot(w, QStringLiteral("save_dialog_open"));
    ASSERT_TRUE(dialog.accept());
    ASSERT_TRUE(saving->finish());
    ASSERT_FALSE(saving->error);
    ASSERT_TRUE(saving->value && *saving->value);
    EXPECT_EQ(**saving->value, dir.filePath(QStringLiteral("plant-2024.md")));
}

TEST_F(RealFileDialogs, AWindowClosedUnderTheDialogEndsItAsCancelled) {
    auto w = std::make_unique<QmlWindow>("", 1280, 800);
    auto picking = startTask(FileDialogs::current(w->window->contentItem())->pickFile(QStringLiteral("Choose"), {}, false));
    ASSERT_TRUE(QuickFileDialog::waitFor(w->window).found());
    w.reset();
    ASSERT_TRUE(picking->finish());
    ASSERT_FALSE(picking->error);
    ASSERT_TRUE(picking->value);
    EXPECT_FALSE(*picking->value);
}

TEST(FileDialogFailure, ADialogThatCannotBeShownSaysWhyToTheCallerAndTheDiagnostics) {
    FileDialogs::setCurrent(nullptr);
    test_support::DiagnosticCapture diagnostics;
    // A window that no QML engine drew: no dialog of Qt Quick can be made for it.
    QQuickWindow bare;
    bare.resize(400, 300);
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    QQuickItem asking(bare.contentItem());
    auto picking = startTask(FileDialogs::current(&asking)->pickFile(QStringLiteral("Choose"), {}, false));
    ASSERT_TRUE(picking->finish());
    ASSERT_TRUE(picking->error) << "a dialog that was never shown answered as if cancelled";
    try {
        std::rethrow_exception(picking->error);
    } catch (const FileDialogError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The file dialog could not be opened: "))) << e.what();
    }
    ASSERT_FALSE(diagnostics.lines.isEmpty());
    EXPECT_TRUE(diagnostics.lines.last().startsWith(QStringLiteral("File dialog: "))) << diagnostics.lines.last().toStdString();

    // The folder chooser of a screen hands the reason over.
    QString reason;
    bool picked = false;
    FileDialogs::chooseFolderFor(&asking, nullptr, QStringLiteral("Folder"), [&](const QString&) { picked = true; },
                                 [&](const QString& r) { reason = r; });
    EXPECT_TRUE(test_support::waitUntil([&] { return !reason.isEmpty(); }));
    EXPECT_FALSE(picked);
}

}  // namespace file_dialogs_test
