#pragma once

// File dialogs that answer what a test planned, and remember what they were
// asked.

#include "app/widgets/file_dialogs.h"

#include <QStringList>
#include <optional>

namespace test_support {

class FakeFileDialogs : public FileDialogs {
public:
    // The answers of the next calls; none answers as a cancel.
    std::optional<PickedFile> picked;
    std::optional<QString> savePath;
    std::optional<QString> folder;
    // Set: every call fails as a dialog that cannot be shown, with this reason.
    std::optional<QString> failure;

    // What the last calls asked.
    QString lastTitle;
    QString lastSuggestedName;
    QStringList lastExtensions;
    bool lastWithData = false;
    int pickCalls = 0;
    int saveCalls = 0;
    int folderCalls = 0;

    QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions, bool withData) override {
        ++pickCalls;
        lastTitle = title;
        lastExtensions = extensions;
        lastWithData = withData;
        if (failure) throw FileDialogError(*failure);
        // A copy: the planned answer stays for the next call.
        std::optional<PickedFile> answer = picked;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList extensions) override {
        ++saveCalls;
        lastTitle = title;
        lastSuggestedName = suggestedName;
        lastExtensions = extensions;
        if (failure) throw FileDialogError(*failure);
        std::optional<QString> answer = savePath;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString title) override {
        ++folderCalls;
        lastTitle = title;
        if (failure) throw FileDialogError(*failure);
        std::optional<QString> answer = folder;
        co_return answer;
    }
};

}  // namespace test_support
