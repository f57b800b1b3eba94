#pragma once

// The form of the schema JSON dialog: a topic's payload schema as JSON
// Schema text, which the user edits and saves as a new schema. Keys that
// the schema cannot hold are reported as warnings of the last save; the
// save button then needs a second press to apply the schema without them.
//
// Control "text" with the errors "required", "json" (argument "0": the
// JSON reader's message) and "object".

#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_description.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class SchemaJsonViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)

public:
    // Texts nested deeper than this many levels of objects and arrays are
    // refused as JSON errors (the AsyncAPI import's limit), so that no text
    // can exhaust the stack while it is read into a schema.
    static constexpr std::size_t kMaxDepth = SchemaNode::kMaxDepth;

    // The reading of a text: its value, or the error and the reader's message.
    class Reading {
    public:
        std::optional<ordered_json> value;
        QString error;    // "", "required", "json" or "object"
        QString message;  // the reader's message of a "json" error
    };

    // For the screens: `open` gives it the schema.
    explicit SchemaJsonViewmodel(QObject* parent = nullptr);
    explicit SchemaJsonViewmodel(std::optional<SchemaNode> schema, QObject* parent = nullptr);

    // The text of a schema (or of a new object schema without one): its
    // JSON Schema object indented by two spaces per level.
    static QString textOf(const std::optional<SchemaNode>& schema);
    static Reading read(const QString& text);

    // Sets the text anew for a schema (a SchemaNode value, or none).
    Q_INVOKABLE void open(const QVariant& schema);

    FormGroup* form() const { return _form; }
    const QStringList& warnings() const { return _warnings; }

    // The schema of the text, or none (every error then shows) when the
    // form is not valid. Replaces the warnings.
    std::optional<SchemaNode> save();
    // The save button: whether the dialog closes now, with `result`. A first
    // save whose text has keys left out stays open to show them.
    Q_INVOKABLE bool press();
    // The schema of the closing press, as a SchemaNode value.
    Q_INVOKABLE QVariant result() const;
    const std::optional<SchemaNode>& lastResult() const { return _result; }

private:
    void _build(const std::optional<SchemaNode>& schema);

    FormGroup* _form = nullptr;
    QStringList _warnings;
    std::optional<SchemaNode> _result;
};
