#pragma once

#include "app/documentation/widgets/documentation_viewmodel.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace docs {

// The form of the documentation's export dialog: "format" (a format's
// name), "scope" (a documented level, "" for the whole documentation),
// "examples", "observed" and "broker" (usable except for the JSON Schema
// bundle and CSV, keeping their values), and "fileName", whose extension
// follows the format.
class ExportViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_NAMED_ELEMENT(DocExportViewmodel)
    QML_UNCREATABLE("made by the dialog's opener")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QString format READ formatName NOTIFY changed)
    Q_PROPERTY(QStringList formats READ formats CONSTANT)
    Q_PROPERTY(QStringList scopes READ scopes CONSTANT)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY changed)

public:
    // The documented paths in the documentation's order, the path selected
    // in the tree (none for the root) and the documentation's title.
    ExportViewmodel(const QStringList& paths, const std::optional<QString>& selectedPath, const QString& title,
                    QObject* parent = nullptr);
    ~ExportViewmodel() override;

    // Every level above a documented path, and the selected path, sorted.
    static QStringList scopesOf(const QStringList& paths, const std::optional<QString>& selectedPath);
    // The title made fit for a file name; "mqtt-topics" when nothing is left.
    static QString _safeName(const QString& title);
    // "md", "html", "asyncapi.yaml", "asyncapi.json", "schema.json", "csv".
    static QString extensionOf(DocExportFormat format);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    const QString& baseName() const { return _baseName; }
    const QStringList& scopes() const { return _scopes; }
    // The file name proposed first: the base name, ".md".
    QString _fileName() const;
    DocExportFormat format() const;
    QString formatName() const { return kDocExportFormatNames.name(format()); }
    QStringList formats() const;
    bool optionsEnabled() const;

    // The request, or none (the file name's message then shows).
    std::optional<DocExportRequest> save();
    // `save` for the screen: whether there is a request (`lastRequest`).
    Q_INVOKABLE bool submit();
    const std::optional<DocExportRequest>& lastRequest() const { return _lastRequest; }

    void dispose() override;

private:
    void _onFormatChanged();

    QString _baseName;
    QStringList _scopes;
    FormGroup* _form;
    QMetaObject::Connection _subscription;
    std::optional<DocExportRequest> _lastRequest;
};

}  // namespace docs
