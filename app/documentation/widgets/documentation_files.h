#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class FileDialogs;
class QObject;

// Writes what the documentation tab exports to a file the user chooses in
// the save dialog: the UTF-8 bytes go whole through QSaveFile, so a failed
// write leaves the file that stood there as it was.
class DocumentationFiles {
public:
    // `context` finds the QML engine of the program's dialogs.
    explicit DocumentationFiles(QObject* context) : _context(context) {}

    // Without dialogs, the program's.
    void setDialogs(std::shared_ptr<FileDialogs> dialogs) { _dialogs = std::move(dialogs); }
    // The dialogs given, or none (the program's are used).
    const std::shared_ptr<FileDialogs>& dialogs() const { return _dialogs; }

    // The chosen path, or none when the user cancelled (nothing written).
    // Throws StateError with the reason when the file cannot be written.
    QCoro::Task<std::optional<QString>> saveText(QString fileName, QString text);

    // The one extension the dialog offers: the part after the last ".", or
    // the whole name without one.
    static QString extensionOf(const QString& fileName);

private:
    QObject* _context;
    std::shared_ptr<FileDialogs> _dialogs;
};
