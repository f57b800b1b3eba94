/*
 * Runs a small form whose path control checks itself first against the path rules and then against
 * the paths already documented. submit() is the way out: a move validates the form and keeps the
 * new path in _movedTo, while adding goes through createNode(), whose node is either passed to
 * onAdd or kept in _node. Nothing here writes to the documentation; that is left to whoever
 * receives the result.
 */
#include "app/documentation/widgets/doc_path_viewmodel.h"

#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/doc_path.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QSet>

namespace {

// An unset or null value reads as an empty string, which matters for "copyFrom": it starts as an
// invalid QVariant.
QString pathText(const QVariant& value) {
    return value.isValid() && !value.isNull() ? value.toString().trimmed() : QString();
}

// Required: a value that is not empty after trimming.
QVariantMap requiredTrimmed(const AbstractControl& c) {
    return pathText(c.value()).isEmpty() ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
}

}  // namespace

DocPathViewmodel::DocPathViewmodel(DocPathDialogMode mode, std::optional<QString> basePath,
                                   DocumentationService* documentation, QObject* parent)
    : VlmChangeNotifier(parent),
      _mode(mode),
      _basePath(std::move(basePath)),
      _documentation(documentation ? documentation : ServiceRegistry::instance().find<DocumentationService>()),
      _form(new FormGroup(this)) {
    // A move starts from the present path, and adding below a base starts from the base and a
    // slash: "plant/a" gives "plant/a/", ready for the next level to be typed.
    QString initial;
    if (isMove()) initial = _basePath.value_or(QString());
    else if (_basePath) initial = *_basePath + QLatin1Char('/');

    auto* pathControl = new FormControl(initial);
    _pathControl = pathControl;
    pathControl->setValidationMessage(QStringLiteral("taken"), QStringLiteral("docpathdialog.path.taken.error"));
    pathControl->setValidationMessage(QStringLiteral("sameShape"), QStringLiteral("docpathdialog.path.sameshape.error"));
    // "taken" and "sameShape" have one message each, but the error "path" stands for several
    // rules. The validator therefore sets that message to the rule just broken before it returns
    // the errors. It writes through _pathControl, which must be set by then.
    pathControl->setValidators({requiredTrimmed, [this](const AbstractControl& c) {
                                    QVariantMap errors = _validatePath(c.value());
                                    if (errors.contains(QStringLiteral("path")))
                                        _showPathError(errors.value(QStringLiteral("path")).toString());
                                    return errors;
                                }});
    _form->addControl(QStringLiteral("path"), pathControl);
    _form->addControl(QStringLiteral("title"), new FormControl(QString(), {Validators::maxLength(200)}));
    _form->addControl(QStringLiteral("copyFrom"), new FormControl(QVariant()));
    _form->updateValueAndValidity(false);
}

void DocPathViewmodel::_showPathError(const QString& errorName) {
    const QString key = QStringLiteral("documentation.patherror.") + errorName;
    // Typing on under the same error leaves the message alone.
    if (key == _pathMessage) return;
    _pathMessage = key;
    _pathControl->setValidationMessage(QStringLiteral("path"), key);
}

QString DocPathViewmodel::titleKey() const {
    switch (_mode) {
    case DocPathDialogMode::addTopic: return QStringLiteral("docpathdialog.addtopic.title");
    case DocPathDialogMode::addNamespace: return QStringLiteral("docpathdialog.addnamespace.title");
    case DocPathDialogMode::move: break;
    }
    return QStringLiteral("docpathdialog.move.title");
}

QString DocPathViewmodel::mainButtonKey() const {
    return isMove() ? QStringLiteral("docpathdialog.move.button") : QStringLiteral("docpathdialog.add.button");
}

QString DocPathViewmodel::path() const { return pathText(_pathControl->value()); }

int DocPathViewmodel::movedCount() const {
    if (!isMove() || !_documentation || !_basePath) return 0;
    return int(_documentation->nodesAtOrBelow(*_basePath).size());
}

QStringList DocPathViewmodel::copySources() const {
    QStringList out;
    if (!_documentation) return out;
    for (const DocNodePtr& n : _documentation->nodes()) {
        if (n->topic) out << n->path;
    }
    return out;
}

bool DocPathViewmodel::showsCopyFrom() const {
    if (_mode != DocPathDialogMode::addTopic || !_documentation) return false;
    for (const DocNodePtr& n : _documentation->nodes()) {
        if (n->topic) return true;
    }
    return false;
}

QString DocPathViewmodel::helperText() const {
    if (isMove()) return VlmTranslator::instance().plural(QStringLiteral("docpathdialog.move.helper"), movedCount());
    return VlmTranslator::instance().t(QStringLiteral("docpathdialog.path.helper"));
}

QVariantMap DocPathViewmodel::_validatePath(const QVariant& value) const {
    const QString text = pathText(value);
    // Empty text is left to requiredTrimmed, so that it gives one error and not two.
    if (text.isEmpty()) return {};
    if (const auto error = DocPath::validate(text))
        return QVariantMap{{QStringLiteral("path"), kDocPathErrorNames.name(*error)}};
    if (!_documentation) return {};
    const QVariantMap taken{{QStringLiteral("taken"), true}};
    if (isMove()) {
        const QString base = _basePath.value_or(QString());
        // An unchanged path is valid, so a move to the same place can be submitted.
        if (text == base) return {};
        const std::vector<DocNodePtr> moved = _documentation->nodesAtOrBelow(base);
        // The moved nodes leave their old paths, so those paths are handed to conflictOf() to be
        // ignored. Otherwise a subtree could collide with itself, as when "a" moves to "a/b" and
        // "a/b" is one of its own nodes.
        QSet<QString> ignore;
        for (const DocNodePtr& n : moved) ignore.insert(n->path);
        for (const DocNodePtr& n : moved) {
            // The part after the base is kept: with base "a/b" and text "x", the node "a/b/c"
            // gives "x" + "/c" = "x/c". One node whose new path is invalid or in conflict refuses
            // the whole move, and both cases are reported as "taken".
            const QString newPath = text + n->path.mid(base.size());
            if (DocPath::validate(newPath) || _documentation->conflictOf(newPath, ignore)) return taken;
        }
        return {};
    }
    const std::optional<DocPathConflict> conflict = _documentation->conflictOf(text);
    if (!conflict) return {};
    if (*conflict == DocPathConflict::exists) return taken;
    return QVariantMap{{QStringLiteral("sameShape"), true}};
}

DocNodePtr DocPathViewmodel::createNode() {
    // Checked again here because the documentation can have changed since the path was last typed.
    _form->updateValueAndValidity();
    if (_form->invalid()) {
        _form->markAllAsTouched();
        notifyListeners();
        return nullptr;
    }
    const QString newPath = path();
    const QString title = pathText(_form->control(QStringLiteral("title"))->value());
    const QString source = pathText(_form->control(QStringLiteral("copyFrom"))->value());
    if (!source.isEmpty() && _documentation) {
        // If the source no longer has a node, the code goes on to make an empty one below.
        if (DocNodePtr from = _documentation->nodeAt(source)) {
            DocNodePtr copy = from->copy();
            copy->path = newPath;
            copy->title = title.isEmpty() ? from->title : title;
            // The copy has not been edited by hand at its new path, so it starts without the
            // source's record of edited fields.
            copy->editedFields = InsertionOrderedSet();
            return copy;
        }
    }
    auto made = std::make_shared<DocNode>(newPath);
    made->title = title;
    if (_mode == DocPathDialogMode::addTopic) made->topic = TopicSpec();
    return made;
}

void DocPathViewmodel::reset() {
    const QString current = path();
    // After "plant/a/temp" the field holds "plant/a/"; a path without a slash has no parent and
    // leaves it empty. "copyFrom" is not touched and so applies to the next node too.
    _pathControl->setValue(current.contains(QLatin1Char('/')) ? DocPath::parentOf(current) + QLatin1Char('/')
                                                              : QString());
    _form->control(QStringLiteral("title"))->setValue(QString());
    // Must follow setValue(): the fresh field is unfinished and should not look like one the user
    // has already left.
    _pathControl->markAsUntouched();
    notifyListeners();
}

QString DocPathViewmodel::submit(bool addAndNew) {
    if (isMove()) {
        _form->updateValueAndValidity();
        if (_form->invalid()) {
            _form->markAllAsTouched();
            notifyListeners();
            return QString();
        }
        _movedTo = path();
        return QStringLiteral("close");
    }
    DocNodePtr made = createNode();
    if (!made) return QString();
    // Without onAdd, a request for add-and-new ends like the main button: the node is kept and the
    // dialog closes.
    if (addAndNew && onAdd) {
        onAdd(made);
        reset();
        return QStringLiteral("added");
    }
    _node = std::move(made);
    return QStringLiteral("close");
}
