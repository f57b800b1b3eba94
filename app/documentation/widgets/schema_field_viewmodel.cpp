/*
 * Holds the form for one field of a payload schema and turns it into a result. Opening fills the
 * controls from the node at the given path, or with defaults when there is none, and validators
 * then judge edits against the schema and the other controls. Submitting stores what save()
 * returns, which result() hands out, or clears it while the form is invalid. The form and its
 * controls are created once and refilled by later opens, so pointers to them stay good. Number
 * text that cannot be read is kept beside the form, in _unreadable.
 */
#include "app/documentation/widgets/schema_field_viewmodel.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/engine/schema_paths.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

namespace {

// The form of a validator's answer: an entry under the error's name, whereas an empty map means no
// error.
QVariantMap errorOf(const QString& name) { return QVariantMap{{name, true}}; }

QString textOf(const QVariant& value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

// Keeps "no value" apart from an empty text: a null variant gives nullopt, an empty string stays a
// value.
std::optional<QString> pathOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

std::optional<double> numberOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toDouble();
}

QVariant optionalValue(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }
QVariant optionalValue(const std::optional<double>& number) { return number ? QVariant(*number) : QVariant(); }

}  // namespace

SchemaFieldViewmodel::SchemaFieldViewmodel(QObject* parent)
    : SchemaFieldViewmodel(std::nullopt, std::nullopt, false, parent) {}

SchemaFieldViewmodel::SchemaFieldViewmodel(std::optional<SchemaNode> schema, std::optional<QString> path,
                                           bool required, QObject* parent)
    : VlmChangeNotifier(parent), _schema(std::move(schema)), _path(std::move(path)), _required(required) {
    // The controls must exist before _subscribe looks them up by name.
    _build();
    _subscribe();
}

SchemaFieldViewmodel::~SchemaFieldViewmodel() { _unsubscribe(); }

void SchemaFieldViewmodel::open(const QVariant& schema, const QVariant& path, bool required) {
    // The handlers are detached while the controls are refilled, so none of them runs on a
    // half-filled form; listeners are told once at the end.
    _unsubscribe();
    // A variant of any other type counts as having no schema.
    _schema = schema.metaType() == QMetaType::fromType<SchemaNode>() ? std::optional<SchemaNode>(schema.value<SchemaNode>())
                                                                     : std::nullopt;
    _path = pathOf(path);
    _required = required;
    // Has to precede _build, whose validators read this map: text left from the previous field
    // would mark the new one's numbers as invalid.
    _unreadable.clear();
    _result.reset();
    _build();
    _subscribe();
    notifyListeners();
    Q_EMIT pathChanged();
}

void SchemaFieldViewmodel::_build() {
    const SchemaNode* existing = _path ? SchemaPaths::find(_schema, *_path) : nullptr;
    // Stands in for a missing node so that the reads below need no null check. `found` keeps the
    // difference, because a new field starts with the string type and not with the node's default.
    const SchemaNode none;
    const bool found = existing != nullptr;
    if (!existing) existing = &none;

    const bool fresh = _form == nullptr;
    if (fresh) _form = new FormGroup(this);
    // Creates the control on the first build. Later builds enable and reset the existing one and
    // ignore the validators passed in; the first ones still fit, because they reach the current
    // schema, path and numbers through `this`.
    auto put = [&](const QString& name, const QVariant& value, std::vector<Validator> validators = {}) {
        if (!fresh) {
            auto* c = static_cast<FormControl*>(_form->control(name));
            c->setEnabled(true);
            c->reset(value);
            return c;
        }
        auto* c = new FormControl(value, std::move(validators));
        _form->addControl(name, c);
        return c;
    };
    // A control holds no number both when its field is blank and when its text is unreadable, so
    // its value alone cannot tell the two apart. The map can.
    auto unreadable = [this](const QString& name) {
        return [this, name](const AbstractControl&) {
            return _unreadable.contains(name) ? errorOf(QStringLiteral("number")) : QVariantMap();
        };
    };

    auto* path = put(QStringLiteral("path"), _path.value_or(QStringLiteral("$.")),
                     {[](const AbstractControl& c) {
                          return textOf(c.value()).trimmed().isEmpty() ? errorOf(QStringLiteral("required"))
                                                                       : QVariantMap();
                      },
                      [this](const AbstractControl& c) {
                          const QString text = textOf(c.value()).trimmed();
                          // Empty text is left to the validator above, so that a blank path gives
                          // one error and not two.
                          if (text.isEmpty()) return QVariantMap();
                          if (!SchemaPaths::parse(text)) return errorOf(QStringLiteral("schemaPath"));
                          // The field's own path is no clash: a field opened at $.speed may stay
                          // there, but may not move to $.mode if that exists. A new field has no
                          // path of its own, so every existing path is taken.
                          if (text != _path && SchemaPaths::find(_schema, text)) return errorOf(QStringLiteral("taken"));
                          return QVariantMap();
                      }});
    put(QStringLiteral("type"), kSchemaTypeNames.name(found ? existing->type : SchemaType::string));
    put(QStringLiteral("format"), optionalValue(existing->format));
    auto* unit = put(QStringLiteral("unit"), existing->unit.value_or(QString()), {Validators::maxLength(kMaxUnit)});
    auto* minimum = put(QStringLiteral("minimum"), optionalValue(existing->minimum), {unreadable(QStringLiteral("minimum"))});
    auto* maximum = put(QStringLiteral("maximum"), optionalValue(existing->maximum),
                        {unreadable(QStringLiteral("maximum")), [this](const AbstractControl& c) {
                             // The rule sits on the maximum but reads both bounds: 10 and 5 give
                             // the error, 5 and 5 pass, and a missing bound skips the check.
                             const auto low = number(QStringLiteral("minimum"));
                             const auto high = numberOf(c.value());
                             return low && high && *low > *high ? errorOf(QStringLiteral("range")) : QVariantMap();
                         }});
    put(QStringLiteral("enum"), QStringList(existing->enumValues));
    put(QStringLiteral("required"), _required);
    auto* description = put(QStringLiteral("description"), existing->description, {Validators::maxLength(kMaxDescription)});
    // Messages stay with the controls, which outlive this build, so they are set once.
    if (fresh) {
        path->setValidationMessage(QStringLiteral("schemaPath"), QStringLiteral("schemafielddialog.path.error"));
        path->setValidationMessage(QStringLiteral("taken"), QStringLiteral("schemafielddialog.path.taken.error"));
        for (auto* c : {minimum, maximum}) {
            c->setValidationMessage(QStringLiteral("number"), QStringLiteral("schemafielddialog.number.error"));
        }
        maximum->setValidationMessage(QStringLiteral("range"), QStringLiteral("doceditor.range.error"));
        Q_UNUSED(unit);
        Q_UNUSED(description);
    }
    _form->updateValueAndValidity();
    // Filling in the stored values is not an edit by the user, so the form starts out untouched
    // and pristine.
    _form->markAsUntouched();
    _form->markAsPristine();
}

void SchemaFieldViewmodel::_subscribe() {
    // The range rule belongs to the maximum, so a new minimum has to trigger its check; otherwise
    // raising the minimum from 1 to 10 above a maximum of 5 would go unnoticed there.
    _subscriptions[0] = connect(_form->control(QStringLiteral("minimum")), &AbstractControl::valueChanged, this,
                                [this] { _form->control(QStringLiteral("maximum"))->updateValueAndValidity(); });
    _subscriptions[1] = connect(_form->control(QStringLiteral("type")), &AbstractControl::valueChanged, this,
                                [this] { notifyListeners(); });
    _subscriptions[2] = connect(_form->control(QStringLiteral("path")), &AbstractControl::valueChanged, this,
                                [this] { Q_EMIT pathChanged(); });
}

void SchemaFieldViewmodel::_unsubscribe() {
    for (auto& c : _subscriptions) disconnect(c);
}

AbstractControl* SchemaFieldViewmodel::control(const QString& name) const { return _form->control(name); }

SchemaType SchemaFieldViewmodel::type() const {
    // A name the enumeration does not know reads as string.
    return kSchemaTypeNames.fromName(textOf(_form->control(QStringLiteral("type"))->value())).value_or(SchemaType::string);
}

bool SchemaFieldViewmodel::isItems() const {
    // True for the elements of an array: $.tags[] is, $.tags is not. The answer follows the text
    // being typed, not the path the field was opened with.
    return textOf(_form->control(QStringLiteral("path"))->value()).trimmed().endsWith(QStringLiteral("[]"));
}

// Walks the same entries in the same order as typeLabels, so an index into one list fits the
// other.
QStringList SchemaFieldViewmodel::typeNames() {
    QStringList out;
    for (const auto& [type, name] : kSchemaTypeNames.entries()) out.push_back(kSchemaTypeNames.name(type));
    return out;
}

QStringList SchemaFieldViewmodel::typeLabels() {
    QStringList out;
    for (const auto& [type, name] : kSchemaTypeNames.entries()) out.push_back(DocFormat::schemaType(type));
    return out;
}

QStringList SchemaFieldViewmodel::formats() {
    return {QString(), QStringLiteral("date-time"), QStringLiteral("uri"), QStringLiteral("email"), QStringLiteral("uuid")};
}

std::optional<double> SchemaFieldViewmodel::number(const QString& name) const {
    const AbstractControl* c = _form->control(name);
    return c ? numberOf(c->value()) : std::nullopt;
}

QString SchemaFieldViewmodel::numberText(const QString& name) const {
    // Gives back what the user typed, so that unreadable text is not replaced by an empty field.
    if (_unreadable.contains(name)) return _unreadable.value(name);
    return _numbers.modelToViewValue(number(name));
}

void SchemaFieldViewmodel::setNumberText(const QString& name, const QString& text) {
    auto* c = qobject_cast<FormControl*>(_form->control(name));
    if (!c) return;
    const auto value = _numbers.viewToModelValue(text);
    // Blank text is a valid "no number" and clears an earlier complaint. Text such as "abc" that
    // yields no number is remembered, and the control's value becomes empty.
    if (!value && !text.trimmed().isEmpty()) {
        _unreadable.insert(name, text);
    } else {
        _unreadable.remove(name);
    }
    // Comes after the map is updated, because the control's validator consults it when the new
    // value arrives.
    c->updateFromUser(optionalValue(value));
}

std::optional<SchemaFieldResult> SchemaFieldViewmodel::save() {
    // The controls that the type does not use count for nothing; they keep
    // their values for a switch back.
    const bool number = isNumber();
    const bool string = isString();
    // Switching from a number with minimum 10 and maximum 5 to a string must not block saving, so
    // the type decides which controls take part.
    for (const char* name : {"unit", "minimum", "maximum"}) _form->control(QString::fromLatin1(name))->setEnabled(number);
    _form->control(QStringLiteral("format"))->setEnabled(string);
    _form->control(QStringLiteral("enum"))->setEnabled(string || number);
    // Read while the unused controls are still disabled. They are enabled again before either
    // return, so a failed save leaves the form usable.
    const bool valid = _form->valid();
    for (const char* name : {"unit", "minimum", "maximum", "format", "enum"})
        _form->control(QString::fromLatin1(name))->setEnabled(true);
    if (!valid) {
        _form->markAllAsTouched();
        return std::nullopt;
    }

    SchemaNode node;
    node.type = type();
    node.description = textOf(_form->control(QStringLiteral("description"))->value()).trimmed();
    if (number) {
        const QString unit = textOf(_form->control(QStringLiteral("unit"))->value()).trimmed();
        if (!unit.isEmpty()) node.unit = unit;
        // `this->` is needed because the local flag `number` hides the method.
        node.minimum = this->number(QStringLiteral("minimum"));
        node.maximum = this->number(QStringLiteral("maximum"));
    }
    // Format, unit, bounds and enum values are copied only for types that use them, so leftovers
    // from another type do not reach the node.
    if (string) node.format = pathOf(_form->control(QStringLiteral("format"))->value());
    if (string || number) node.enumValues = _form->control(QStringLiteral("enum"))->value().toStringList();

    SchemaFieldResult result;
    result.path = textOf(_form->control(QStringLiteral("path"))->value()).trimmed();
    result.node = std::move(node);
    // Array elements cannot be required: $.tags[] gives false even with the box ticked.
    result.required = !isItems() && _form->control(QStringLiteral("required"))->value().toBool();
    return result;
}

bool SchemaFieldViewmodel::submit() {
    // A failed save also clears the result of an earlier submit.
    _result = save();
    return _result.has_value();
}

QVariant SchemaFieldViewmodel::result() const { return _result ? QVariant::fromValue(*_result) : QVariant(); }

void SchemaFieldViewmodel::dispose() {
    // Detached first, so that a late change of a control does not notify through a disposed
    // notifier.
    _unsubscribe();
    VlmChangeNotifier::dispose();
}
