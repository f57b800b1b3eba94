/*
 * Opens a file dialog for a QML item and hands the outcome to one of two script callbacks, from a
 * coroutine that outlives the call that started it.
 */
#include "app/widgets/file_picker.h"

#include "app/widgets/file_dialogs.h"

#include <QPointer>
#include <QQuickItem>

void FilePicker::pickFile(QQuickItem* context, const QString& title, const QStringList& extensions, const QJSValue& done,
                          const QJSValue& failed) {
    // All that is needed after the first suspension comes in as by-value parameters, which live in
    // the coroutine's frame; lambda captures would die with the temporary closure at the end of
    // this statement.
    [](std::shared_ptr<FileDialogs> dialogs, QPointer<QQuickItem> asking, QString caption, QStringList types,
       QJSValue picked, QJSValue refused) -> QCoro::Task<> {
        std::optional<FileDialogs::PickedFile> file;
        try {
            file = co_await dialogs->pickFile(caption, types, false);
        } catch (...) {
            const QString reason = errorMessageOf(std::current_exception());
            if (asking && refused.isCallable()) refused.call({QJSValue(reason)});
            co_return;
        }
        // `file` is empty after a cancel, and `asking` turns null if the item is destroyed while
        // the dialog is open.
        if (file && asking && picked.isCallable()) picked.call({QJSValue(file->path)});
    }(FileDialogs::current(context), QPointer<QQuickItem>(context), title, extensions, done, failed);
}
