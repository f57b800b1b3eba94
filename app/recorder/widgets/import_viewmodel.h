#pragma once

#include "app/recorder/tools/recording_import.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

class FileDialogs;

// What the import dialog asks for: the chosen file (its name, its path
// and, when the file dialog gave them, its bytes), the format, the new
// recording's name and the spacing of untimed subscriber lines.
struct ImportRequest {
    QString fileName;
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    ImportFormat format = ImportFormat::mqttrec;
    QString name;
    std::chrono::microseconds interval{1'000'000};
};
Q_DECLARE_METATYPE(ImportRequest)

// The import dialog's form: "file" (the chosen file's name, required),
// "format" (the format's name, guessed from the file), "name" (the new
// recording's, required, at most 100 characters; not asked for a recording
// file) and "interval" (a duration above zero, one second when empty).
class ImportViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QString format READ formatName NOTIFY changed)
    Q_PROPERTY(bool needsName READ needsName NOTIFY changed)
    Q_PROPERTY(bool needsInterval READ needsInterval NOTIFY changed)
    Q_PROPERTY(QStringList formats READ formats CONSTANT)

public:
    static constexpr qsizetype kMaxNameLength = 100;
    // The bytes at the start of a file that the format guess looks at.
    static constexpr qint64 kHeadBytes = 4096;

    explicit ImportViewmodel(QObject* parent = nullptr);
    ImportViewmodel(std::shared_ptr<FileDialogs> dialogs, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }

    ImportFormat format() const;
    QString formatName() const { return kImportFormatNames.name(format()); }
    bool needsName() const { return format() != ImportFormat::mqttrec; }
    bool needsInterval() const { return format() == ImportFormat::mosquittoVerbose; }
    QStringList formats() const;
    const std::optional<QString>& path() const { return _path; }
    const std::optional<QByteArray>& bytes() const { return _bytes; }

    // Lets the user pick a file and fills the form from it: the file's name,
    // the format guessed from the name and its first line, the name without
    // the last extension. Cancelling changes nothing; a file whose start
    // cannot be read keeps the form as it was.
    QCoro::Task<> chooseFile();
    Q_INVOKABLE void choose();
    // Fills the form from a chosen file and its head (at most the first
    // 4,096 bytes count).
    void takeFile(const QString& fileName, std::optional<QString> path, std::optional<QByteArray> bytes,
                  const QByteArray& head);

    std::optional<ImportRequest> save();
    Q_INVOKABLE QVariant submit();

    void dispose() override;

    // The name without its last extension; a name whose only point is its
    // first character is kept whole.
    static QString baseName(const QString& fileName);
    // The duration typed as the interval, or none when empty; throws the
    // parser's FormatException, and for zero or less.
    static std::optional<std::chrono::microseconds> _interval(const QString& text);

Q_SIGNALS:
    // The chosen file's start could not be read.
    void fileError(const QString& message);

private:
    std::shared_ptr<FileDialogs> dialogs();

    FormGroup* _form;
    std::shared_ptr<FileDialogs> _dialogs;
    std::optional<QString> _path;
    std::optional<QByteArray> _bytes;
    QMetaObject::Connection _formSubscription;
};
