/*
 * Ties three text controls to the title, owner and description of one documentation object. Any
 * value change in the form runs apply(), which trims all three texts, writes them together and
 * then notifies the service, until dispose() cuts the connection.
 */
#include "app/documentation/widgets/doc_root_editor_model.h"

#include "app/documentation/documentation_service.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/service_registry.h"

DocRootEditorModel::DocRootEditorModel(TopicDocumentation* documentation, DocumentationService* service, QObject* parent)
    : QObject(parent),
      _service(service ? service : ServiceRegistry::instance().find<DocumentationService>()),
      _documentation(documentation),
      _form(new FormGroup(this)) {
    _form->addControl(QStringLiteral("title"), new FormControl(documentation->title, {Validators::maxLength(kMaxTitle)}));
    _form->addControl(QStringLiteral("owner"), new FormControl(documentation->owner, {Validators::maxLength(kMaxTitle)}));
    _form->addControl(QStringLiteral("description"),
                      new FormControl(documentation->description, {Validators::maxLength(kMaxDescription)}));
    // Connected after the controls are added, so that filling the form does not run apply().
    _subscription = connect(_form, &AbstractControl::valueChanged, this, &DocRootEditorModel::apply);
}

// _documentation is a plain pointer; once disconnected, later changes of the form no longer reach
// it.
void DocRootEditorModel::dispose() { disconnect(_subscription); }

void DocRootEditorModel::apply() {
    const auto text = [this](const char* key) { return _form->control(QString::fromLatin1(key))->value().toString().trimmed(); };
    const QString title = text("title");
    const QString owner = text("owner");
    const QString description = text("description");
    // Compared after trimming, so typing a blank at the end of a title writes nothing and sends no
    // notice.
    if (title == _documentation->title && owner == _documentation->owner && description == _documentation->description) return;
    _documentation->title = title;
    _documentation->owner = owner;
    _documentation->description = description;
    if (_service) _service->notifyChanged();
}
