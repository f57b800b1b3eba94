/*
 * Keeps a form and one documentation node in step: an editable field gets a control and, under the
 * same key, a binding that reads the field as JSON and writes the control's value back. The
 * constructor fills the controls first and subscribes last, so building the form saves nothing. A
 * later value change runs apply, which tries the write on a copy and touches the real node only if
 * the JSON differs. The payload schema has no control: its methods change the node directly and
 * then emit changed. A path without a node gets one at the first real edit.
 */
#include "app/documentation/widgets/doc_node_editor_model.h"

#include "app/common/utils/bounded_pattern.h"
#include "app/documentation/doc_format.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/schema_paths.h"
#include "app/documentation/widgets/schema_field_result.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace {

using Json = ordered_json;

const QString kLinks = QStringLiteral("links");
const QString kParameters = QStringLiteral("parameters");
const QString kExamples = QStringLiteral("examples");
const QString kUserProperties = QStringLiteral("userProperties");
const QString kMin = QStringLiteral("min");
const QString kMax = QStringLiteral("max");

// Row properties that carry an example's capture data with its row, so that
// removing or adding rows never hands one example's topic and time to another.
constexpr const char* kRowTopic = "exampleTopic";
constexpr const char* kRowCapturedAt = "exampleCapturedAt";

// Starts from an explicit array, because a default Json is null and an empty list should dump as
// [].
Json list(const QStringList& texts) {
    Json out = Json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

// Tests for emptiness only, so the caller must trim first: a text of blanks would otherwise count
// as a value.
std::optional<QString> optional(const QString& trimmed) {
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// The cast is unchecked and the control is used without a null test, so the row must be a
// FormGroup that has this field. The text comes back untrimmed; callers trim where blanks carry no
// meaning.
QString rowText(const AbstractControl* row, const char* field) {
    const auto* group = static_cast<const FormGroup*>(row);
    return group->control(QString::fromLatin1(field))->value().toString();
}

// The predicate returns true for a bad value. Empty text passes, since it stands for "no
// duration", and the write in durationKey turns it into an unset field.
Validator durationValidator() {
    return Validators::predicate(QStringLiteral("duration"), [](const QVariant& value) {
        const QString text = value.toString().trimmed();
        return !text.isEmpty() && !DocFormat::parseDuration(text);
    });
}

// Accepts an empty pattern as "none" and otherwise asks whether the text compiles. It marks the
// control only; the parameters write does not look at validity.
Validator patternValidator() {
    return Validators::predicate(QStringLiteral("pattern"), [](const QVariant& value) {
        const QString text = value.toString();
        return !text.isEmpty() && !BoundedPattern::compile(text);
    });
}

// A whole-number field hands on the text it could not read as one.
Validator wholeNumberValidator() {
    // Text such as "60" passes, while "12.5" or "abc" raises the error. An empty value is left
    // alone because the number is optional.
    return Validators::predicate(QStringLiteral("number"), [](const QVariant& value) {
        if (Validators::isEmptyValue(value)) return false;
        bool ok = false;
        value.toString().trimmed().toLongLong(&ok);
        return !ok;
    });
}

// A missing number becomes a null variant, which keeps "no limit" apart from a limit of 0.
QVariant optionalNumber(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

// Counterpart of optionalNumber that also takes text: "3.5" gives 3.5, while a null variant, empty
// text or unreadable text gives no number.
std::optional<double> numberOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

// The service and the project manager fall back to the registry when none is passed, and both may
// still be null afterwards. _isTopic must read the member _node, because the parameter has been
// moved from; _node therefore has to be declared before _isTopic in the class. A null node is
// allowed and means that the path has no documentation yet.
DocNodeEditorModel::DocNodeEditorModel(QString path, DocNodePtr node, DocumentationService* service,
                                       ProjectManager* projects, QObject* parent)
    : QObject(parent),
      _service(service ? service : ServiceRegistry::instance().find<DocumentationService>()),
      _projects(projects ? projects : ServiceRegistry::instance().find<ProjectManager>()),
      _path(std::move(path)),
      _node(std::move(node)),
      _isTopic(_node && _node->topic.has_value()),
      _form(new FormGroup(this)) {
    // With no node, the controls start from the defaults of an empty node for this path, the same
    // baseline that apply compares with later.
    const DocNode fresh(_path);
    buildGeneral(_node ? *_node : fresh);
    // Topic bindings dereference n.topic without a test. That holds because they are registered
    // only here, for a node that already had a topic; a model that starts without a node has just
    // the general ones.
    if (_isTopic) buildTopic(*_node->topic);
    for (const auto& binding : _bindings) {
        // The key is copied into the slot, which outlives this loop. A row array is subscribed as
        // a whole, so an edit in a row is saved under the array's key.
        const QString key = binding.key;
        _subscriptions.push_back(
            connect(_form->control(key), &AbstractControl::valueChanged, this, [this, key] { apply(key); }));
    }
}

AbstractControl* DocNodeEditorModel::add(const QString& key, AbstractControl* control) {
    return _form->addControl(key, control);
}

// Builds one FormGroup per row of values. fields, limits and each row run in parallel and need the
// same length, as they are indexed together. A positive limit is a maximum text length, a negative
// one asks for the pattern check, and 0 means no validator: {-1, 0} checks a parameter's pattern
// and leaves its description free.
FormArray* DocNodeEditorModel::rows(const QString& key, const QStringList& fields, const std::vector<QStringList>& values,
                                    const std::vector<int>& limits) {
    auto* array = new FormArray();
    for (const auto& row : values) {
        auto* group = new FormGroup();
        for (int i = 0; i < fields.size(); ++i) {
            std::vector<Validator> validators;
            if (limits[std::size_t(i)] > 0) validators.push_back(Validators::maxLength(limits[std::size_t(i)]));
            else if (limits[std::size_t(i)] < 0) validators.push_back(patternValidator());
            group->addControl(fields[i], new FormControl(row[i], std::move(validators)));
        }
        array->append(group);
    }
    add(key, array);
    return array;
}

// read must cover what the controls can change in write, because apply saves only when the JSON
// from read differs. A field left out of read could be edited without ever being stored. The key
// must also name a control, since the constructor connects to it.
void DocNodeEditorModel::bind(const QString& key, std::function<Json(const DocNode&)> read,
                              std::function<void(DocNode&)> write) {
    _bindings.push_back({key, std::move(read), std::move(write)});
}

// The key must belong to an existing control; topic keys exist only when the node had a topic at
// construction.
QVariant DocNodeEditorModel::value(const QString& key) const { return _form->control(key)->value(); }
QString DocNodeEditorModel::text(const QString& key) const { return value(key).toString().trimmed(); }
std::optional<QString> DocNodeEditorModel::optionalText(const QString& key) const { return optional(text(key)); }

// Adds the controls that every node has, topic or not. Each key is used three times: for the
// control, for the binding and as the entry in editedFields, so renaming one means renaming all.
void DocNodeEditorModel::buildGeneral(const DocNode& node) {
    const auto max = [](int n) { return std::vector<Validator>{Validators::maxLength(n)}; };
    add(QStringLiteral("title"), new FormControl(node.title, max(kMaxShort)));
    bind(QStringLiteral("title"), [](const DocNode& n) { return Json(n.title); },
         [this](DocNode& n) { n.title = text(QStringLiteral("title")); });

    add(QStringLiteral("status"), new FormControl(kDocStatusNames.name(node.status)));
    // A name that matches no status leaves the node's present status in place instead of resetting
    // it.
    bind(QStringLiteral("status"), [](const DocNode& n) { return Json(kDocStatusNames.name(n.status)); },
         [this](DocNode& n) { n.status = kDocStatusNames.fromName(value(QStringLiteral("status")).toString()).value_or(n.status); });

    add(QStringLiteral("replacedBy"), new FormControl(node.replacedBy.value_or(QString()), max(kMaxShort)));
    // Clearing the control stores an absent value and not an empty string.
    bind(QStringLiteral("replacedBy"), [](const DocNode& n) { return Json(n.replacedBy); },
         [this](DocNode& n) { n.replacedBy = optionalText(QStringLiteral("replacedBy")); });

    add(QStringLiteral("owner"), new FormControl(node.owner, max(kMaxShort)));
    bind(QStringLiteral("owner"), [](const DocNode& n) { return Json(n.owner); },
         [this](DocNode& n) { n.owner = text(QStringLiteral("owner")); });

    add(QStringLiteral("tags"), new FormControl(node.tags));
    bind(QStringLiteral("tags"), [](const DocNode& n) { return list(n.tags); },
         [this](DocNode& n) { n.tags = value(QStringLiteral("tags")).toStringList(); });

    add(QStringLiteral("description"), new FormControl(node.description, max(kMaxLong)));
    bind(QStringLiteral("description"), [](const DocNode& n) { return Json(n.description); },
         [this](DocNode& n) { n.description = text(QStringLiteral("description")); });

    std::vector<QStringList> links;
    for (const auto& l : node.links) links.push_back({l.label, l.url});
    rows(kLinks, {QStringLiteral("label"), QStringLiteral("url")}, links, {kMaxShort, kMaxUrl});
    // The write rebuilds the whole list from the rows in their order, blank rows included, so row
    // i of the form is link i of the node.
    bind(kLinks,
         [](const DocNode& n) {
             Json out = Json::array();
             for (const auto& l : n.links) out.push_back(Json{{"label", l.label}, {"url", l.url}});
             return out;
         },
         [this](DocNode& n) {
             std::vector<DocLink> out;
             const FormArray* a = array(kLinks);
             for (int i = 0; i < a->length(); ++i) {
                 out.push_back({rowText(a->at(i), "label").trimmed(), rowText(a->at(i), "url").trimmed()});
             }
             n.links = std::move(out);
         });

    std::vector<QStringList> parameters;
    for (const auto& p : node.parameters) parameters.push_back({p.pattern.value_or(QString()), p.description});
    // The limits pair up with the fields: -1 puts the pattern check on "pattern", 0 leaves
    // "description" without a validator.
    rows(kParameters, {QStringLiteral("pattern"), QStringLiteral("description")}, parameters, {-1, 0});
    bind(kParameters,
         [](const DocNode& n) {
             Json out = Json::array();
             for (const auto& p : n.parameters) out.push_back(Json::array({Json(p.pattern), Json(p.description)}));
             return out;
         },
         [this](DocNode& n) {
             // Parameters follow the path: rows only describe the ones there are.
             const FormArray* a = array(kParameters);
             // Stops at the shorter of the two lists: with three rows and two parameters, only the
             // first two rows are used. Names and count stay as they are in the node.
             for (int i = 0; i < a->length() && std::size_t(i) < n.parameters.size(); ++i) {
                 n.parameters[std::size_t(i)].pattern = optional(rowText(a->at(i), "pattern").trimmed());
                 n.parameters[std::size_t(i)].description = rowText(a->at(i), "description").trimmed();
             }
         });
}

// Adds the controls for the topic part and relies on n.topic being set in each binding. The order
// matters for "min" and "max", where the check on one reads the other.
void DocNodeEditorModel::buildTopic(const TopicSpec& topic) {
    const auto max = [](int n) { return std::vector<Validator>{Validators::maxLength(n)}; };
    // One accessor that returns a mutable reference serves both directions of the binding. The
    // lambdas stored in the binding copy key and field because they outlive this function, while
    // max is captured by reference and used only during the build.
    const auto optionalTextKey = [this, &max](const QString& key, const std::optional<QString>& initial,
                                              std::function<std::optional<QString>&(DocNode&)> field) {
        add(key, new FormControl(initial.value_or(QString()), max(kMaxShort)));
        // The const_cast lets the read share the mutable accessor; the reference is only read
        // here, so the node stays unchanged.
        bind(key, [field](const DocNode& n) { return Json(field(const_cast<DocNode&>(n))); },
             [this, key, field](DocNode& n) { field(n) = optionalText(key); });
    };

    add(QStringLiteral("payloadFormat"), new FormControl(kPayloadFormatNames.name(topic.payload.format)));
    bind(QStringLiteral("payloadFormat"), [](const DocNode& n) { return Json(kPayloadFormatNames.name(n.topic->payload.format)); },
         [this](DocNode& n) {
             n.topic->payload.format =
                 kPayloadFormatNames.fromName(value(QStringLiteral("payloadFormat")).toString()).value_or(n.topic->payload.format);
         });

    optionalTextKey(QStringLiteral("unit"), topic.payload.unit, [](DocNode& n) -> std::optional<QString>& { return n.topic->payload.unit; });

    // The range check sits on "max" and reads "min"; a change of "min"
    // checks "max" again. The group itself never carries the error.
    auto* minControl = add(kMin, new FormControl(optionalNumber(topic.payload.min)));
    // "min" has to be in the form before this control, as the validator looks it up. Limits of 5
    // and 5 pass, 10 and 5 give the "range" error, and a single missing limit passes because there
    // is nothing to compare.
    auto* maxControl = add(kMax, new FormControl(optionalNumber(topic.payload.max),
                                                 {[this](const AbstractControl& c) {
                                                     const auto low = numberOf(value(kMin));
                                                     const auto high = numberOf(c.value());
                                                     if (low && high && *low > *high) return QVariantMap{{QStringLiteral("range"), true}};
                                                     return QVariantMap();
                                                 }}));
    // maxControl is the context object, so the connection ends with it and the captured pointer is
    // not used after its destruction.
    connect(minControl, &AbstractControl::valueChanged, maxControl, [maxControl] { maxControl->updateValueAndValidity(true); });
    bind(kMin, [](const DocNode& n) { return Json(n.topic->payload.min); },
         [this](DocNode& n) { n.topic->payload.min = numberOf(value(kMin)); });
    bind(kMax, [](const DocNode& n) { return Json(n.topic->payload.max); },
         [this](DocNode& n) { n.topic->payload.max = numberOf(value(kMax)); });

    add(QStringLiteral("allowedValues"), new FormControl(topic.payload.allowedValues));
    bind(QStringLiteral("allowedValues"), [](const DocNode& n) { return list(n.topic->payload.allowedValues); },
         [this](DocNode& n) { n.topic->payload.allowedValues = value(QStringLiteral("allowedValues")).toStringList(); });

    optionalTextKey(QStringLiteral("encoding"), topic.payload.encoding,
                    [](DocNode& n) -> std::optional<QString>& { return n.topic->payload.encoding; });

    std::vector<QStringList> examples;
    for (const auto& e : topic.payload.examples) examples.push_back({e.payload, e.note});
    FormArray* exampleRows = rows(kExamples, {QStringLiteral("payload"), QStringLiteral("note")}, examples, {kMaxLong, kMaxShort});
    // The rows were built from the same list in the same order, so index i addresses the row of
    // example i. An absent topic or time sets no property.
    for (std::size_t i = 0; i < topic.payload.examples.size(); ++i) {
        const auto& e = topic.payload.examples[i];
        if (e.topic) exampleRows->at(int(i))->setProperty(kRowTopic, *e.topic);
        if (e.capturedAt) exampleRows->at(int(i))->setProperty(kRowCapturedAt, e.capturedAt->toIso8601String());
    }
    // Only payload and note are compared, since no control edits the topic or the capture time.
    // The write still rebuilds those two from the row, or saving an edited note would drop them.
    bind(kExamples,
         [](const DocNode& n) {
             Json out = Json::array();
             for (const auto& e : n.topic->payload.examples) out.push_back(Json::array({Json(e.payload), Json(e.note)}));
             return out;
         },
         [this](DocNode& n) {
             std::vector<DocExample> out;
             const FormArray* a = array(kExamples);
             for (int i = 0; i < a->length(); ++i) {
                 const AbstractControl* row = a->at(i);
                 DocExample e;
                 // The payload is taken exactly as typed, because leading or trailing blanks can
                 // be part of a message; the note is trimmed.
                 e.payload = rowText(row, "payload");
                 e.note = rowText(row, "note").trimmed();
                 const QVariant topicValue = row->property(kRowTopic);
                 if (topicValue.isValid()) e.topic = topicValue.toString();
                 // The time travels as ISO text and is parsed back here. Rows from addExample have
                 // no such property and so yield an example without a capture time.
                 const QVariant at = row->property(kRowCapturedAt);
                 if (at.isValid()) e.capturedAt = DateTime::parse(at.toString());
                 out.push_back(std::move(e));
             }
             n.topic->payload.examples = std::move(out);
         });

    add(QStringLiteral("qos"), new FormControl(topic.qos ? QVariant(kMqttQosNames.name(*topic.qos)) : QVariant()));
    // Here a null value is a real choice, "not stated", and clears the field. Unlike the payload
    // format, a name that is not recognised does not fall back to the old level.
    bind(QStringLiteral("qos"), [](const DocNode& n) { return n.topic->qos ? Json(kMqttQosNames.name(*n.topic->qos)) : Json(); },
         [this](DocNode& n) {
             const QVariant v = value(QStringLiteral("qos"));
             n.topic->qos = v.isNull() || !v.isValid() ? std::nullopt : kMqttQosNames.fromName(v.toString());
         });

    add(QStringLiteral("retain"), new FormControl(kRetainModeNames.name(topic.retain)));
    bind(QStringLiteral("retain"), [](const DocNode& n) { return Json(kRetainModeNames.name(n.topic->retain)); },
         [this](DocNode& n) { n.topic->retain = kRetainModeNames.fromName(value(QStringLiteral("retain")).toString()).value_or(n.topic->retain); });

    add(QStringLiteral("intervalKind"), new FormControl(kIntervalKindNames.name(topic.interval.kind)));
    bind(QStringLiteral("intervalKind"), [](const DocNode& n) { return Json(kIntervalKindNames.name(n.topic->interval.kind)); },
         [this](DocNode& n) {
             n.topic->interval.kind =
                 kIntervalKindNames.fromName(value(QStringLiteral("intervalKind")).toString()).value_or(n.topic->interval.kind);
         });

    // Durations start as exact texts, so that an untouched control never
    // reads back as a rounded value.
    const auto durationKey = [this](const QString& key, std::optional<qint64> initial,
                                    std::function<std::optional<qint64>&(DocNode&)> field) {
        add(key, new FormControl(DocFormat::exactDuration(initial), {durationValidator()}));
        bind(key, [field](const DocNode& n) { return Json(field(const_cast<DocNode&>(n))); },
             [this, key, field](DocNode& n) {
                 // While the text is invalid the write changes nothing. apply then sees no
                 // difference, so a half-typed duration is not saved and the node keeps its last
                 // valid value.
                 if (!_form->control(key)->valid()) return;
                 const QString t = text(key);
                 field(n) = t.isEmpty() ? std::nullopt : DocFormat::parseDuration(t);
             });
    };
    durationKey(QStringLiteral("nominalInterval"), topic.interval.nominalMs,
                [](DocNode& n) -> std::optional<qint64>& { return n.topic->interval.nominalMs; });
    durationKey(QStringLiteral("staleAfter"), topic.interval.staleAfterMs,
                [](DocNode& n) -> std::optional<qint64>& { return n.topic->interval.staleAfterMs; });

    add(QStringLiteral("lastWill"), new FormControl(topic.lastWill));
    bind(QStringLiteral("lastWill"), [](const DocNode& n) { return Json(n.topic->lastWill); },
         [this](DocNode& n) { n.topic->lastWill = value(QStringLiteral("lastWill")).toBool(); });

    optionalTextKey(QStringLiteral("contentType"), topic.mqtt5.contentType,
                    [](DocNode& n) -> std::optional<QString>& { return n.topic->mqtt5.contentType; });

    add(QStringLiteral("utf8Payload"), new FormControl(topic.mqtt5.utf8Payload.value_or(false)));
    // The stored value has three states but the control has two: absent and false both show as
    // false. Writing gives true or absent, so switching it off removes the value and does not
    // store false.
    bind(QStringLiteral("utf8Payload"), [](const DocNode& n) { return Json(n.topic->mqtt5.utf8Payload); },
         [this](DocNode& n) {
             n.topic->mqtt5.utf8Payload = value(QStringLiteral("utf8Payload")).toBool() ? std::optional<bool>(true) : std::nullopt;
         });

    add(QStringLiteral("messageExpiry"),
        new FormControl(topic.mqtt5.messageExpirySeconds ? QVariant(*topic.mqtt5.messageExpirySeconds) : QVariant(),
                        {Validators::min(0), wholeNumberValidator()}));
    // Follows the rule of the durations: an invalid entry leaves the node as it was. An empty
    // control is valid and clears the expiry, whereas 0 is kept as a number of its own.
    bind(QStringLiteral("messageExpiry"), [](const DocNode& n) { return Json(n.topic->mqtt5.messageExpirySeconds); },
         [this](DocNode& n) {
             const AbstractControl* c = _form->control(QStringLiteral("messageExpiry"));
             if (!c->valid()) return;
             const QVariant v = c->value();
             bool ok = false;
             const qint64 seconds = v.toLongLong(&ok);
             n.topic->mqtt5.messageExpirySeconds = v.isNull() || !v.isValid() || !ok ? std::nullopt : std::optional<qint64>(seconds);
         });

    optionalTextKey(QStringLiteral("responseTopic"), topic.mqtt5.responseTopic,
                    [](DocNode& n) -> std::optional<QString>& { return n.topic->mqtt5.responseTopic; });
    optionalTextKey(QStringLiteral("correlationData"), topic.mqtt5.correlationData,
                    [](DocNode& n) -> std::optional<QString>& { return n.topic->mqtt5.correlationData; });

    std::vector<QStringList> properties;
    for (const auto& p : topic.mqtt5.userProperties) properties.push_back({p.key, p.description, p.example});
    // addUserProperty repeats these fields and limits for new rows, so both places have to change
    // together.
    rows(kUserProperties, {QStringLiteral("key"), QStringLiteral("description"), QStringLiteral("example")}, properties,
         {kMaxShort, kMaxShort, kMaxShort});
    bind(kUserProperties,
         [](const DocNode& n) {
             Json out = Json::array();
             for (const auto& p : n.topic->mqtt5.userProperties) {
                 out.push_back(Json{{"key", p.key}, {"description", p.description}, {"example", p.example}});
             }
             return out;
         },
         [this](DocNode& n) {
             std::vector<DocUserProperty> out;
             const FormArray* a = array(kUserProperties);
             for (int i = 0; i < a->length(); ++i) {
                 out.push_back({rowText(a->at(i), "key").trimmed(), rowText(a->at(i), "description").trimmed(),
                                rowText(a->at(i), "example").trimmed()});
             }
             n.topic->mqtt5.userProperties = std::move(out);
         });

    add(QStringLiteral("producers"), new FormControl(topic.producers));
    bind(QStringLiteral("producers"), [](const DocNode& n) { return list(n.topic->producers); },
         [this](DocNode& n) { n.topic->producers = value(QStringLiteral("producers")).toStringList(); });
    add(QStringLiteral("consumers"), new FormControl(topic.consumers));
    bind(QStringLiteral("consumers"), [](const DocNode& n) { return list(n.topic->consumers); },
         [this](DocNode& n) { n.topic->consumers = value(QStringLiteral("consumers")).toStringList(); });

    add(QStringLiteral("sensitivity"), new FormControl(kSensitivityNames.name(topic.sensitivity)));
    // As with the other named choices, an unknown name keeps the node's current sensitivity.
    bind(QStringLiteral("sensitivity"), [](const DocNode& n) { return Json(kSensitivityNames.name(n.topic->sensitivity)); },
         [this](DocNode& n) {
             n.topic->sensitivity = kSensitivityNames.fromName(value(QStringLiteral("sensitivity")).toString()).value_or(n.topic->sensitivity);
         });

    add(QStringLiteral("accessNotes"), new FormControl(topic.accessNotes, max(kMaxLong)));
    bind(QStringLiteral("accessNotes"), [](const DocNode& n) { return Json(n.topic->accessNotes); },
         [this](DocNode& n) { n.topic->accessNotes = text(QStringLiteral("accessNotes")); });
}

// Gives null when the key does not name a row array, which is how the callers below notice that a
// node has no topic rows.
FormArray* DocNodeEditorModel::array(const QString& key) const { return qobject_cast<FormArray*>(_form->control(key)); }

// Needs no null test because buildGeneral creates the links array for every node. Fields and
// limits must match those used there, since the links write reads both fields from each row.
void DocNodeEditorModel::addLink() {
    auto* row = new FormGroup();
    row->addControl(QStringLiteral("label"), new FormControl(QString(), {Validators::maxLength(kMaxShort)}));
    row->addControl(QStringLiteral("url"), new FormControl(QString(), {Validators::maxLength(kMaxUrl)}));
    array(kLinks)->append(row);
}

// Does nothing on a node without a topic, where the examples array was not built. The new row
// carries no captured topic or time.
void DocNodeEditorModel::addExample() {
    if (!array(kExamples)) return;
    auto* row = new FormGroup();
    row->addControl(QStringLiteral("payload"), new FormControl(QString(), {Validators::maxLength(kMaxLong)}));
    row->addControl(QStringLiteral("note"), new FormControl(QString(), {Validators::maxLength(kMaxShort)}));
    array(kExamples)->append(row);
}

void DocNodeEditorModel::addUserProperty() {
    if (!array(kUserProperties)) return;
    auto* row = new FormGroup();
    for (const char* field : {"key", "description", "example"}) {
        row->addControl(QString::fromLatin1(field), new FormControl(QString(), {Validators::maxLength(kMaxShort)}));
    }
    array(kUserProperties)->append(row);
}

// A key without a row array is ignored. The index is passed on unchecked.
void DocNodeEditorModel::removeAt(const QString& key, int index) {
    if (FormArray* a = array(key)) a->removeAt(index);
}

// Answers whether writing the control would really change the node, without touching it: the write
// goes to a copy and the JSON before and after is compared. Since the write normalises first, a
// title "Pump" edited to "Pump " counts as unchanged.
bool DocNodeEditorModel::differs(const Binding& binding, const DocNode& node) {
    const std::string before = binding.read(node).dump();
    DocNodePtr copy = node.copy();
    binding.write(*copy);
    return binding.read(*copy).dump() != before;
}

// Saves one control. An unknown key or a missing service ends it before any write, and an edit
// that leaves the stored value the same marks nothing and notifies nobody.
void DocNodeEditorModel::apply(const QString& key) {
    const auto found = std::find_if(_bindings.begin(), _bindings.end(), [&](const Binding& b) { return b.key == key; });
    if (found == _bindings.end() || !_service) return;
    if (!_node) {
        // Compares with an empty node first, so that typing a blank or restoring a default does
        // not create documentation for the path.
        if (!differs(*found, DocNode(_path))) return;
        _node = _service->ensureNode(_path);
    }
    // Tested again after ensureNode, because the node it returns need not equal the empty one used
    // above.
    if (!differs(*found, *_node)) return;
    found->write(*_node);
    // The key is recorded before the notification, so listeners already see the field as edited.
    _node->editedFields.insert(key);
    _service->notifyChanged();
}

// Shared last step of the schema edits. Callers must have checked _node, which is used here
// without a test. It emits changed because no form control signals a schema edit.
void DocNodeEditorModel::schemaChanged(const QString& editedKey) {
    _node->editedFields.insert(editedKey);
    if (_service) _service->notifyChanged();
    Q_EMIT changed();
}

// Adds a field, updates it in place, or moves it when oldPath differs from newPath. Unlike apply,
// it creates no node: without a node or a topic it does nothing. A missing schema is started
// empty.
void DocNodeEditorModel::putSchemaField(const std::optional<QString>& oldPath, const QString& newPath, SchemaNode field,
                                        bool required) {
    if (!_node || !_node->topic) return;
    auto& schema = _node->topic->payload.schema;
    if (!schema) schema = SchemaNode();
    if (oldPath && *oldPath != newPath) {
        // A move keeps the subtree: renaming "a" to "b" carries over the child properties,
        // required list and items of "a", replacing those passed in field. They must be copied
        // before the remove below, as old points into the schema being changed. If the old path is
        // gone, the field starts without children.
        if (const SchemaNode* old = SchemaPaths::find(schema, *oldPath)) {
            field.properties = old->properties;
            field.required = old->required;
            field.items = old->items;
        } else {
            field.properties = {};
            field.required = {};
            field.items.reset();
        }
        SchemaPaths::remove(*schema, *oldPath);
        // A move marks two keys: for "a" to "b" both "schema:a" and "schema:b" count as edited, as
        // the one vanished and the other appeared.
        _node->editedFields.insert(QStringLiteral("schema:") + *oldPath);
    }
    SchemaPaths::put(*schema, newPath, std::move(field), required);
    schemaChanged(QStringLiteral("schema:") + newPath);
}

// Does nothing without a schema. The removed path is still recorded as edited.
void DocNodeEditorModel::removeSchemaField(const QString& path) {
    if (!_node || !_node->topic || !_node->topic->payload.schema) return;
    SchemaPaths::remove(*_node->topic->payload.schema, path);
    schemaChanged(QStringLiteral("schema:") + path);
}

// Swaps the whole schema, creating it if there was none, and records the edit under "$" instead of
// a field path.
void DocNodeEditorModel::replaceSchema(SchemaNode schema) {
    if (!_node || !_node->topic) return;
    _node->topic->payload.schema = std::move(schema);
    schemaChanged(QStringLiteral("schema:$"));
}

// Returns a copy in the variant, so changing it does not alter the node. An invalid variant means
// that there is no schema.
QVariant DocNodeEditorModel::schemaValue() const {
    if (!_node || !_node->topic || !_node->topic->payload.schema) return {};
    return QVariant::fromValue(*_node->topic->payload.schema);
}

// Variant entry to putSchemaField. An invalid variant or one of another type is ignored; a null or
// invalid oldPath means a new field, so nothing is moved.
void DocNodeEditorModel::putSchemaFieldResult(const QVariant& oldPath, const QVariant& result) {
    if (result.metaType() != QMetaType::fromType<SchemaFieldResult>()) return;
    const auto field = result.value<SchemaFieldResult>();
    const bool none = !oldPath.isValid() || oldPath.isNull();
    putSchemaField(none ? std::nullopt : std::optional<QString>(oldPath.toString()), field.path, field.node,
                   field.required);
}

// The type must match exactly; anything else leaves the current schema alone.
void DocNodeEditorModel::replaceSchemaValue(const QVariant& schema) {
    if (schema.metaType() != QMetaType::fromType<SchemaNode>()) return;
    replaceSchema(schema.value<SchemaNode>());
}

// Describes what was seen on the wire for one control. Returning early at zero messages also
// protects the percentage below from dividing by zero. Keys without a branch, or without enough
// data, give no hint.
std::optional<QString> DocNodeEditorModel::observedHint(const QString& key) const {
    if (!_node || !_node->observed || _node->observed->messages == 0) return std::nullopt;
    const ObservedTopic& o = *_node->observed;
    std::optional<QString> value;
    if (key == QLatin1String("payloadFormat")) {
        value = DocFormat::format(o.mainFormat());
    } else if (key == QLatin1String("qos")) {
        if (const auto level = o.mainQos()) {
            qint64 count = 0;
            for (const auto& [l, c] : o.qosCounts) {
                if (l == *level) count = c;
            }
            // Multiplies before the integer division, which would otherwise give 0 for any share
            // below the whole. 45 of 60 messages give 75 %, and 2 of 3 are cut to 66 %.
            value = QStringLiteral("QoS %1 (%2 %)").arg(*level).arg(count * 100 / o.messages);
        }
    } else if (key == QLatin1String("retain")) {
        // Messages delivered from the retained store at subscription are taken out first: 10
        // messages with 2 of those leave 8 live ones.
        const qint64 live = o.messages - o.retainedSnapshot;
        RetainMode mode;
        // With 8 live messages, 8 retained give always, 3 give mixed and 0 give never. This needs
        // MQTT 5, where a subscription can ask to keep the retain flag as published. In MQTT 3.1.1
        // the broker clears it on live deliveries, so only a retained snapshot says anything and
        // its absence means unknown, not never.
        if (isMqtt5() && live > 0) {
            mode = o.retainedLive == live ? RetainMode::always : o.retainedLive != 0 ? RetainMode::mixed : RetainMode::never;
        } else {
            mode = o.retainedSnapshot >= 1 ? RetainMode::always : RetainMode::unknown;
        }
        value = DocFormat::retain(mode);
    } else if (key == QLatin1String("nominalInterval")) {
        if (o.interval.medianMs) {
            // Shows the median with the 10th and 90th percentile in brackets.
            value = DocFormat::duration(o.interval.medianMs) + QStringLiteral(" (") + DocFormat::duration(o.interval.p10Ms) +
                    QStringLiteral(" – ") + DocFormat::duration(o.interval.p90Ms) + QStringLiteral(")");
        }
    } else if (key == kMin) {
        // The hint under "min" covers the whole observed range; "max" has no branch and gets none.
        if (o.numericMin) {
            value = DocFormat::number(*o.numericMin) + QStringLiteral(" – ") +
                    (o.numericMax ? DocFormat::number(*o.numericMax) : QString());
        }
    }
    if (!value) return std::nullopt;
    return VlmTranslator::instance().tr(QStringLiteral("doceditor.observed.hint"), {*value});
}

// Reads the control and not the node, so it follows the user's current choice. The control exists
// only for topics, hence the null test.
bool DocNodeEditorModel::isJson() const {
    const AbstractControl* c = _form->control(QStringLiteral("payloadFormat"));
    return c && c->value().toString() == kPayloadFormatNames.name(PayloadFormat::json);
}

bool DocNodeEditorModel::isDeprecated() const {
    return value(QStringLiteral("status")).toString() == kDocStatusNames.name(DocStatus::deprecated);
}

// Same order as the node's parameters and so as the parameter rows. Empty as long as the path has
// no node.
QStringList DocNodeEditorModel::parameterNames() const {
    QStringList out;
    if (_node) {
        for (const auto& p : _node->parameters) out << p.name;
    }
    return out;
}

// Asks the current project on each call, so a switch of project or protocol version takes effect
// at once. Without a project the answer is false.
bool DocNodeEditorModel::isMqtt5() const {
    if (!_projects || !_projects->currentProject()) return false;
    return _projects->currentProject()->mqttSettings.protocolVersion == MqttProtocolVersion::v5;
}

// Stops saving: later form changes no longer reach the node. The link that rechecks "max" when
// "min" changes is not in this list and stays. A second call finds the list empty and does
// nothing.
void DocNodeEditorModel::dispose() {
    for (const auto& c : _subscriptions) disconnect(c);
    _subscriptions.clear();
}
