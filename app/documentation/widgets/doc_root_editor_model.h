#pragma once

// The form behind the documentation overview: the title, owner and
// description of the open project's whole documentation. There is no save
// step: every change of a control is written at once.

#include "vlm_kit/src/models/forms/form_group.h"

#include <QObject>
#include <QPointer>

class DocumentationService;
class TopicDocumentation;

class DocRootEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)

public:
    static constexpr int kMaxTitle = 200;
    static constexpr int kMaxDescription = 20'000;

    // Without a service, the service registry's.
    explicit DocRootEditorModel(TopicDocumentation* documentation, DocumentationService* service = nullptr,
                                QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    TopicDocumentation* documentation() const { return _documentation; }
    // Stops writing changes into the documentation.
    void dispose();

private:
    void apply();

    QPointer<DocumentationService> _service;
    TopicDocumentation* _documentation;
    FormGroup* _form;
    QMetaObject::Connection _subscription;
};
