#pragma once

// The form of the schema field dialog: one field of a topic's payload
// schema with its path, type and, as the type allows, format, unit, range,
// allowed values, description and required mark.
//
// Controls: "path" (text; errors "required", "schemaPath", "taken"), "type"
// (a SchemaType name), "format" (text or none), "unit" (text, at most 50
// characters), "minimum" and "maximum" (numbers or none; "maximum" has the
// error "range" below the minimum; both "number" while their text reads as
// no number), "enum" (list of texts), "required" (bool), "description"
// (text, at most 2,000 characters). Controls that the type does not use
// keep their values; `save` ignores them.

#include "app/common/utils/number_value_accessor.h"
#include "app/model/documentation/topic_description.h"
#include "app/documentation/widgets/schema_field_result.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

class SchemaFieldViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString type READ typeName NOTIFY changed)
    Q_PROPERTY(bool isString READ isString NOTIFY changed)
    Q_PROPERTY(bool isNumber READ isNumber NOTIFY changed)
    Q_PROPERTY(bool isItems READ isItems NOTIFY pathChanged)
    // The eight types by name, in the list's order, and their labels.
    Q_PROPERTY(QStringList typeNames READ typeNames CONSTANT)
    Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
    // The format list: "" for no format, then the four formats.
    Q_PROPERTY(QStringList formats READ formats CONSTANT)

public:
    static constexpr int kMaxUnit = 50;
    static constexpr int kMaxDescription = 2000;

    // For the screens: `open` gives it the schema, path and mark.
    explicit SchemaFieldViewmodel(QObject* parent = nullptr);
    // `path` none adds a field.
    SchemaFieldViewmodel(std::optional<SchemaNode> schema, std::optional<QString> path, bool required,
                         QObject* parent = nullptr);
    ~SchemaFieldViewmodel() override;

    // The same for the screens: `schema` a SchemaNode value or none, `path`
    // a text or none.
    Q_INVOKABLE void open(const QVariant& schema, const QVariant& path, bool required);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;
    bool editing() const { return _path.has_value(); }
    SchemaType type() const;
    QString typeName() const { return kSchemaTypeNames.name(type()); }
    bool isString() const { return type() == SchemaType::string; }
    bool isNumber() const { return type() == SchemaType::number || type() == SchemaType::integer; }
    bool isItems() const;
    static QStringList typeNames();
    static QStringList typeLabels();
    static QStringList formats();

    // The text that a number field shows for the value of "minimum" or
    // "maximum", and the text typed there (read as a number; text that is
    // no number leaves no value and marks the control "number").
    Q_INVOKABLE QString numberText(const QString& name) const;
    Q_INVOKABLE void setNumberText(const QString& name, const QString& text);

    // The result, or none (every error then shows) when the form is not valid.
    std::optional<SchemaFieldResult> save();
    // For the screen: whether `save` gave a result; `result` holds it.
    Q_INVOKABLE bool submit();
    Q_INVOKABLE QVariant result() const;
    const std::optional<SchemaFieldResult>& lastResult() const { return _result; }

    void dispose() override;

Q_SIGNALS:
    void pathChanged();

private:
    void _build();
    void _subscribe();
    void _unsubscribe();
    std::optional<double> number(const QString& name) const;

    std::optional<SchemaNode> _schema;
    std::optional<QString> _path;
    bool _required = false;
    FormGroup* _form = nullptr;
    // The texts typed into the number fields that read as no number.
    QHash<QString, QString> _unreadable;
    std::array<QMetaObject::Connection, 3> _subscriptions;
    std::optional<SchemaFieldResult> _result;
    NumberValueAccessor _numbers;
};
