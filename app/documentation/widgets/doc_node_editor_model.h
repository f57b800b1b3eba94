#pragma once

// The form behind the editor of one documented path: one control per field
// of the node (the general fields, and for a topic its description's
// fields). There is no save step: a change of a control writes that one
// field into the node at once, when its value really changed, and records
// the field's key in the node's hand-edited fields, which discovery's
// prefill then leaves alone. A level without a node gets its node at the
// first real change.

#include "app/model/documentation/topic_documentation.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class DocumentationService;
class ProjectManager;

class DocNodeEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(bool isTopic READ isTopic CONSTANT)
    Q_PROPERTY(bool isJson READ isJson NOTIFY changed)
    Q_PROPERTY(bool isDeprecated READ isDeprecated NOTIFY changed)
    Q_PROPERTY(bool isMqtt5 READ isMqtt5 CONSTANT)
    Q_PROPERTY(QStringList parameterNames READ parameterNames NOTIFY changed)

public:
    static constexpr int kMaxShort = 200;
    static constexpr int kMaxUrl = 2000;
    static constexpr int kMaxLong = 20'000;

    // Without a service or project manager, the service registry's.
    DocNodeEditorModel(QString path, DocNodePtr node, DocumentationService* service = nullptr,
                       ProjectManager* projects = nullptr, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    const QString& path() const { return _path; }
    const DocNodePtr& node() const { return _node; }
    bool isTopic() const { return _isTopic; }

    // The row list of "links", "parameters", "examples" or "userProperties".
    Q_INVOKABLE FormArray* array(const QString& key) const;
    Q_INVOKABLE void addLink();
    Q_INVOKABLE void addExample();
    Q_INVOKABLE void addUserProperty();
    Q_INVOKABLE void removeAt(const QString& key, int index);

    // Schema changes of a topic's payload; the paths come validated.
    void putSchemaField(const std::optional<QString>& oldPath, const QString& newPath, SchemaNode field, bool required);
    void removeSchemaField(const QString& path);
    void replaceSchema(SchemaNode schema);
    // The same for the screens' schema flows: the payload's schema as a
    // SchemaNode value (none without one), a result of the schema field
    // dialog with the path the dialog was opened with (none for a new
    // field), a schema value of the schema JSON dialog, a row's removal.
    Q_INVOKABLE QVariant schemaValue() const;
    Q_INVOKABLE void putSchemaFieldResult(const QVariant& oldPath, const QVariant& result);
    Q_INVOKABLE void replaceSchemaValue(const QVariant& schema);
    Q_INVOKABLE void removeSchemaFieldAt(const QString& path) { removeSchemaField(path); }

    // "Observed: …" with what discovery saw for the key, or none.
    std::optional<QString> observedHint(const QString& key) const;
    Q_INVOKABLE QString observedHintText(const QString& key) const { return observedHint(key).value_or(QString()); }

    bool isJson() const;
    bool isDeprecated() const;
    QStringList parameterNames() const;
    bool isMqtt5() const;

    // Stops writing changes into the node.
    void dispose();

Q_SIGNALS:
    // The schema changed through this model.
    void changed();

private:
    struct Binding {
        QString key;
        std::function<ordered_json(const DocNode&)> read;
        std::function<void(DocNode&)> write;
    };

    void buildGeneral(const DocNode& node);
    void buildTopic(const TopicSpec& topic);
    AbstractControl* add(const QString& key, AbstractControl* control);
    FormArray* rows(const QString& key, const QStringList& fields, const std::vector<QStringList>& values,
                    const std::vector<int>& limits);
    void bind(const QString& key, std::function<ordered_json(const DocNode&)> read, std::function<void(DocNode&)> write);
    static bool differs(const Binding& binding, const DocNode& node);
    void apply(const QString& key);
    void schemaChanged(const QString& editedKey);
    QString text(const QString& key) const;
    std::optional<QString> optionalText(const QString& key) const;
    QVariant value(const QString& key) const;

    QPointer<DocumentationService> _service;
    QPointer<ProjectManager> _projects;
    QString _path;
    DocNodePtr _node;
    bool _isTopic = false;
    FormGroup* _form;
    std::vector<Binding> _bindings;
    std::vector<QMetaObject::Connection> _subscriptions;
};
