#pragma once

#include "app/common/utils/enum_names.h"
#include "app/model/documentation/topic_documentation.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class DocumentationService;

// What the path dialog is asked for: a new topic, a new namespace, or a new
// place for a path and everything below it.
enum class DocPathDialogMode { addTopic, addNamespace, move };
inline constexpr EnumNames<DocPathDialogMode, 3> kDocPathDialogModeNames({{
    {DocPathDialogMode::addTopic, "addTopic"},
    {DocPathDialogMode::addNamespace, "addNamespace"},
    {DocPathDialogMode::move, "move"},
}});

// The form of the path dialog: "path" (checked against the path rules and
// the documentation as the user types), "title" (adding only) and
// "copyFrom" (a documented topic whose documentation a new topic copies).
// Adding makes the new node; moving gives the new path. With `onAdd` set,
// add-and-new hands each node over and prepares the form for a sibling.
class DocPathViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog's opener")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QString mode READ modeName CONSTANT)
    Q_PROPERTY(bool isMove READ isMove CONSTANT)
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    Q_PROPERTY(QString mainButtonKey READ mainButtonKey CONSTANT)
    Q_PROPERTY(bool canAddNew READ canAddNew CONSTANT)
    // The line under the path field: the count of moved nodes in move mode.
    Q_PROPERTY(QString helperText READ helperText NOTIFY changed)
    Q_PROPERTY(QStringList copySources READ copySources NOTIFY changed)
    // Only when adding a topic and some topic is documented.
    Q_PROPERTY(bool showsCopyFrom READ showsCopyFrom NOTIFY changed)

public:
    // Without a service, the registry's. `basePath` is required for a move.
    DocPathViewmodel(DocPathDialogMode mode, std::optional<QString> basePath,
                     DocumentationService* documentation = nullptr, QObject* parent = nullptr);

    // Add-and-new hands each node here (the opener adds and selects it).
    // Set before the dialog is shown; without it there is no add-and-new.
    std::function<void(DocNodePtr)> onAdd;

    DocPathDialogMode mode() const { return _mode; }
    QString modeName() const { return kDocPathDialogModeNames.name(_mode); }
    bool isMove() const { return _mode == DocPathDialogMode::move; }
    const std::optional<QString>& basePath() const { return _basePath; }
    QString titleKey() const;
    QString mainButtonKey() const;
    bool canAddNew() const { return !isMove() && bool(onAdd); }

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }

    // The path typed, trimmed.
    QString path() const;
    int movedCount() const;
    QStringList copySources() const;
    bool showsCopyFrom() const;
    QString helperText() const;

    // The new node, or none (every message then shows) for an invalid form.
    DocNodePtr createNode();
    // Prepares the form for the next sibling: the parent and "/", an empty title.
    void reset();
    // The error of a path text: {"path": error name}, {"taken": true},
    // {"sameShape": true}, or none.
    QVariantMap _validatePath(const QVariant& value) const;

    // The main button (false) or add-and-new (true): "close" when the
    // dialog closes with its result (`node` or `movedTo`), "added" when a
    // node went to `onAdd` and the form is ready for the next, "" when the
    // form is invalid and the dialog stays.
    Q_INVOKABLE QString submit(bool addAndNew);
    const DocNodePtr& node() const { return _node; }
    const std::optional<QString>& movedTo() const { return _movedTo; }

private:
    void _showPathError(const QString& errorName);

    DocPathDialogMode _mode;
    std::optional<QString> _basePath;
    DocumentationService* _documentation;
    FormGroup* _form;
    AbstractControl* _pathControl = nullptr;
    // The translation key shown for the error "path", as last set.
    QString _pathMessage;
    DocNodePtr _node;
    std::optional<QString> _movedTo;
};
