/*
 * Edits one payload generator through forms driven by a table. For each generator type the table
 * lists the fields with their control name, JSON key, kind and bounds; a form is filled from a
 * generator's JSON, and `build` writes the controls back to JSON and parses it into a new
 * generator. Forms are made when a type is first chosen and then kept. The fields of a template
 * live in a separate list that the template's validator reads, so each change of that list
 * revalidates the template, drops the preview and notifies. A preview runs the built generator for
 * a few samples.
 */
#include "app/simulator/widgets/generator_editor_model.h"

#include "app/common/utils/date_time.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/number_value_accessor.h"
#include "app/simulator/engine/generator_context.h"
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/simulator_format.h"
#include "app/simulator/widgets/template_field_viewmodel.h"
#include "app/widgets/file_dialogs.h"

#include <QPointer>
#include <cmath>

namespace {

// The kind decides how a value is loaded in `initialValue`, checked in `_makeForm` and written in
// `build`; a new kind has to be handled in all three.
enum class FieldKind { real, whole, optionalWhole, text, requiredText, enumName, boolean, lines, waypoints, extensions, templateText };

// Control name and JSON key are separate because they can differ: "turnRate" is stored as
// "turnRateDegPerSecond" and "gpsFormat" as "format". The bounds are read by the number rule
// alone.
struct FieldDef {
    const char* control;
    const char* jsonKey;
    FieldKind kind;
    std::optional<double> min;
    std::optional<double> max;
};

constexpr std::optional<double> none = std::nullopt;

// The order of the fields is the order in which the controls are added and the JSON keys are
// written.
const std::vector<FieldDef>& fieldsOf(GeneratorType type) {
    using K = FieldKind;
    static const std::map<GeneratorType, std::vector<FieldDef>> table{
        {GeneratorType::randomString,
         {{"minLength", "minLength", K::whole, 0.0, double(GeneratorEditorModel::kMaxStringLength)},
          {"maxLength", "maxLength", K::whole, 0.0, double(GeneratorEditorModel::kMaxStringLength)},
          {"charSet", "charSet", K::requiredText, none, none},
          {"prefix", "prefix", K::text, none, none},
          {"postfix", "postfix", K::text, none, none}}},
        {GeneratorType::randomNumber,
         {{"min", "min", K::real, none, none},
          {"max", "max", K::real, none, none},
          {"decimals", "decimals", K::whole, 0.0, 10.0},
          {"prefix", "prefix", K::text, none, none},
          {"postfix", "postfix", K::text, none, none}}},
        {GeneratorType::counter,
         {{"start", "start", K::real, none, none},
          {"step", "step", K::real, none, none},
          {"decimals", "decimals", K::whole, 0.0, 10.0},
          {"resetAfter", "resetAfter", K::optionalWhole, 1.0, none},
          {"prefix", "prefix", K::text, none, none},
          {"postfix", "postfix", K::text, none, none}}},
        {GeneratorType::boolean,
         {{"trueProbability", "trueProbability", K::real, 0.0, 1.0},
          {"trueText", "trueText", K::text, none, none},
          {"falseText", "falseText", K::text, none, none}}},
        {GeneratorType::valueList, {{"values", "values", K::lines, none, none}, {"order", "order", K::enumName, none, none}}},
        {GeneratorType::randomWalk,
         {{"start", "start", K::real, none, none},
          {"min", "min", K::real, none, none},
          {"max", "max", K::real, none, none},
          {"volatility", "volatility", K::real, 0.0, none},
          {"decimals", "decimals", K::whole, 0.0, 10.0},
          {"prefix", "prefix", K::text, none, none},
          {"postfix", "postfix", K::text, none, none}}},
        {GeneratorType::wave,
         {{"shape", "shape", K::enumName, none, none},
          {"offset", "offset", K::real, none, none},
          {"amplitude", "amplitude", K::real, none, none},
          {"periodSeconds", "periodSeconds", K::real, 0.001, none},
          {"phaseDegrees", "phaseDegrees", K::real, none, none},
          {"noise", "noise", K::real, 0.0, none},
          {"decimals", "decimals", K::whole, 0.0, 10.0},
          {"prefix", "prefix", K::text, none, none},
          {"postfix", "postfix", K::text, none, none}}},
        {GeneratorType::timestamp,
         {{"format", "format", K::enumName, none, none},
          {"pattern", "pattern", K::text, none, none},
          {"utc", "utc", K::boolean, none, none}}},
        {GeneratorType::gpsTrack,
         {{"mode", "mode", K::enumName, none, none},
          {"centerLat", "centerLat", K::real, -90.0, 90.0},
          {"centerLon", "centerLon", K::real, -180.0, 180.0},
          {"radiusMeters", "radiusMeters", K::real, 1.0, none},
          {"turnRate", "turnRateDegPerSecond", K::real, 0.0, none},
          {"waypoints", "waypoints", K::waypoints, none, none},
          {"speedMps", "speedMps", K::real, 0.0, none},
          {"decimals", "decimals", K::whole, 0.0, 10.0},
          {"gpsFormat", "format", K::enumName, none, none}}},
        {GeneratorType::randomImage,
         {{"folderPath", "folderPath", K::requiredText, none, none},
          {"extensions", "extensions", K::extensions, none, none},
          {"order", "order", K::enumName, none, none}}},
        {GeneratorType::template_, {{"template", "template", K::templateText, none, none}, {"validateJson", "validateJson", K::boolean, none, none}}},
    };
    // `at` throws for a type without an entry, so each generator type needs a row here.
    return table.at(type);
}

// Without arguments the result is {name: true}; with them the arguments are nested for the message
// text, as in {min: {min: "0"}}.
QVariantMap error(const QString& name, const QVariantMap& arguments = {}) { return {{name, arguments.isEmpty() ? QVariant(true) : QVariant(arguments)}}; }

bool blank(const QVariant& value) { return !value.isValid() || value.isNull() || value.toString().trimmed().isEmpty(); }

QString numberText(double value) { return QString::fromStdString(DoubleText::toTextWholeAsInteger(value)); }

// The first failing rule of a number field: required, number, min, max.
Validator numberRule(const FieldDef& fieldDef) {
    // The field definition is captured by copy, so the rule depends on nothing outside itself and
    // the control it checks.
    return [fieldDef](const AbstractControl& c) -> QVariantMap {
        const QVariant value = c.value();
        const bool whole = fieldDef.kind != FieldKind::real;
        std::optional<double> number;
        if (whole) {
            if (const auto n = GeneratorEditorModel::readWhole(value)) number = double(*n);
        } else {
            number = GeneratorEditorModel::readReal(value);
        }
        if (!number) {
            // An optional number has no "required" error: without a readable value it passes, and
            // `build` writes null.
            if (fieldDef.kind == FieldKind::optionalWhole) return {};
            // Only real numbers tell unreadable text from an empty field: "abc" gives "number" and
            // "" gives "required". For whole numbers both give "required".
            if (!whole && !blank(value)) return error(QStringLiteral("number"));
            return error(QStringLiteral("required"));
        }
        // Bounds are inclusive: for decimals from 0 to 10, "10" passes and "11" gives "max".
        if (fieldDef.min && *number < *fieldDef.min) return error(QStringLiteral("min"), {{QStringLiteral("min"), numberText(*fieldDef.min)}});
        if (fieldDef.max && *number > *fieldDef.max) return error(QStringLiteral("max"), {{QStringLiteral("max"), numberText(*fieldDef.max)}});
        return {};
    };
}

Validator requiredText() {
    return [](const AbstractControl& c) -> QVariantMap { return blank(c.value()) ? error(QStringLiteral("required")) : QVariantMap(); };
}

// Writes one "lat,lon" pair per line, the form that `parseWaypoints` reads back; the two must
// change together.
QString waypointsText(const std::vector<GpsPoint>& points) {
    QStringList lines;
    for (const GpsPoint& p : points)
        lines << QString::fromStdString(DoubleText::toText(p.lat)) + QLatin1Char(',') + QString::fromStdString(DoubleText::toText(p.lon));
    return lines.join(QLatin1Char('\n'));
}

// A missing key, a null or a scalar of the wrong JSON type gives an invalid QVariant, so the
// control starts empty instead of failing. List items are read as strings without a check, and
// another item type makes the JSON library throw.
QVariant initialValue(const FieldDef& fieldDef, const ordered_json& json) {
    const auto it = json.find(fieldDef.jsonKey);
    if (it == json.end() || it->is_null()) return {};
    const ordered_json& v = *it;
    switch (fieldDef.kind) {
    // Real numbers are edited as text: the field shows what was typed.
    case FieldKind::real: return v.is_number() ? QVariant(GeneratorEditorModel::realText(v.get<double>())) : QVariant();
    // Reads through double, so a number stored as 3.0 is shown as the whole number 3.
    case FieldKind::whole:
    case FieldKind::optionalWhole: return v.is_number() ? QVariant(qint64(v.get<double>())) : QVariant();
    case FieldKind::boolean: return v.is_boolean() ? QVariant(v.get<bool>()) : QVariant();
    case FieldKind::lines: {
        QStringList lines;
        for (const auto& item : v) lines << QString::fromStdString(item.get<std::string>());
        return lines.join(QLatin1Char('\n'));
    }
    // Joined with a comma and a space; `build` splits at the comma and trims, so the space does
    // not reach the stored extensions.
    case FieldKind::extensions: {
        QStringList parts;
        for (const auto& item : v) parts << QString::fromStdString(item.get<std::string>());
        return parts.join(QStringLiteral(", "));
    }
    case FieldKind::waypoints: {
        std::vector<GpsPoint> points;
        // A point without "lat" or "lon" gets 0 for the missing value.
        for (const auto& p : v) points.push_back({p.value("lat", 0.0), p.value("lon", 0.0)});
        return waypointsText(points);
    }
    default: return v.is_string() ? QVariant(QString::fromStdString(v.get<std::string>())) : QVariant();
    }
}

}  // namespace

// Without a generator the editor starts with the default random walk.
GeneratorEditorModel::GeneratorEditorModel(const GeneratorPtr& generator, bool isTemplateField, QObject* parent)
    : VlmChangeNotifier(parent), _isTemplateField(isTemplateField) {
    const GeneratorPtr initial = generator ? generator : PayloadGenerator::defaultOf(GeneratorType::randomWalk);
    _typeControl = new FormControl(kGeneratorTypeKeys.name(initial->type()), {}, this);
    if (initial->type() == GeneratorType::template_) {
        const auto& t = static_cast<const TemplateGenerator&>(*initial);
        // The fields must be listed before the form is made, because the template's validator
        // looks up each referenced name in this list and would report them all as unknown.
        for (const auto& [name, g] : t.fields) _templateFields.push_back({name, g});
        _templateFieldsFilled = true;
    }
    _forms[initial->type()] = _makeForm(initial->type(), *initial);
    // The old preview belongs to the previous type and is dropped. Calling `form` makes the new
    // type's form, if it is not there yet, before the listeners read it.
    _subscriptions << connect(_typeControl, &AbstractControl::valueChanged, this, [this] {
        _preview.reset();
        form();
        notifyListeners();
    });
}

GeneratorEditorModel::~GeneratorEditorModel() = default;

// Cuts the type and mode connections before the base is disposed, so a late change of a control
// cannot notify through this model.
void GeneratorEditorModel::dispose() {
    for (const auto& c : std::as_const(_subscriptions)) disconnect(c);
    _subscriptions.clear();
    VlmChangeNotifier::dispose();
}

// A key that names no type is read as random walk, so callers get a valid type in any case.
GeneratorType GeneratorEditorModel::type() const {
    return kGeneratorTypeKeys.fromName(_typeControl->value().toString()).value_or(GeneratorType::randomWalk);
}

QString GeneratorEditorModel::typeKey() const { return kGeneratorTypeKeys.name(type()); }

// An unknown key is ignored and the current type stays.
void GeneratorEditorModel::setTypeKey(const QString& key) {
    if (const auto t = kGeneratorTypeKeys.fromName(key)) setType(*t);
}

// Goes through the control, so a change from code takes the same path as one by the user: preview
// dropped, form made, listeners notified.
void GeneratorEditorModel::setType(GeneratorType type) { _typeControl->setValue(kGeneratorTypeKeys.name(type)); }

// Looks up without making a form; nullptr means that this type has not been opened yet.
FormGroup* GeneratorEditorModel::existingForm(GeneratorType type) const {
    const auto it = _forms.find(type);
    return it == _forms.end() ? nullptr : it->second;
}

// One form per type is kept, so values typed for a counter are still there after switching to a
// wave and back.
FormGroup* GeneratorEditorModel::form() {
    const GeneratorType t = type();
    if (FormGroup* found = existingForm(t)) return found;
    // The example's fields are added once, and only to an empty list, so fields that were added
    // earlier are not mixed with them. It happens before the form is made because the example's
    // text refers to these fields.
    if (t == GeneratorType::template_ && !_templateFieldsFilled && _templateFields.empty()) {
        const auto example = TemplateGenerator::example();
        for (const auto& [name, g] : example->fields) _templateFields.push_back({name, g});
        _templateFieldsFilled = true;
    }
    const GeneratorPtr defaults = PayloadGenerator::defaultOf(t);
    return _forms[t] = _makeForm(t, *defaults);
}

AbstractControl* GeneratorEditorModel::control(const QString& name) const { return form()->control(name); }

// The generator's JSON supplies the starting values, so defaults and loaded generators take the
// same path. The group belongs to this model and each control to the group.
FormGroup* GeneratorEditorModel::_makeForm(GeneratorType type, const PayloadGenerator& generator) {
    auto* group = new FormGroup(this);
    const ordered_json json = generator.toJson();
    for (const FieldDef& fieldDef : fieldsOf(type)) {
        auto* control = new FormControl(initialValue(fieldDef, json), {}, group);
        // Each control gets all messages, whatever its kind; its validators decide which of them
        // can appear.
        for (const auto& [name, key] : validationMessages()) control->setValidationMessage(name, key);
        switch (fieldDef.kind) {
        case FieldKind::real:
        case FieldKind::whole:
        case FieldKind::optionalWhole: control->setValidators({numberRule(fieldDef)}); break;
        case FieldKind::requiredText:
        case FieldKind::lines:
        case FieldKind::extensions: control->setValidators({requiredText()}); break;
        case FieldKind::waypoints:
            // The rule depends on a second control, the mode: a route needs at least two points,
            // while the other modes also accept an empty list. The mode is looked up at each check
            // and may be absent while the group is still being filled.
            control->setValidators({[group](const AbstractControl& c) -> QVariantMap {
                const auto points = parseWaypoints(c.value().toString());
                if (!points) return error(QStringLiteral("waypoints"));
                const AbstractControl* mode = group->control(QStringLiteral("mode"));
                if (mode && mode->value().toString() == kGpsModeNames.name(GpsMode::route) && points->size() < 2)
                    return error(QStringLiteral("tooFewWaypoints"));
                return {};
            }});
            break;
        case FieldKind::templateText:
            control->setValidators({requiredText(), [this](const AbstractControl& c) -> QVariantMap {
                                        // A template over the engine's bound: its size in UTF-8.
                                        if (c.value().toString().toUtf8().size() > SimulationRules::kMaxTemplateBytes)
                                            return error(QStringLiteral("templateTooLarge"));
                                        // Collects all unknown names, so one message lists them
                                        // together: with only the field "a", a template that
                                        // refers to "a", "b" and "c" reports "b, c". The list is
                                        // read at each check, which is why a change of the fields
                                        // must trigger `_revalidateTemplate`.
                                        QStringList unknown;
                                        for (const QString& name : SimulationRules::templateReferences(c.value().toString())) {
                                            const bool known = std::any_of(_templateFields.begin(), _templateFields.end(),
                                                                           [&](const TemplateField& f) { return f.name == name; });
                                            if (!known) unknown << name;
                                        }
                                        if (unknown.isEmpty()) return {};
                                        return error(QStringLiteral("unknownFields"), {{QStringLiteral("names"), unknown.join(QStringLiteral(", "))}});
                                    }});
            break;
        // Plain text, enum names and checkboxes accept any value and get no validator.
        default: break;
        }
        group->addControl(QString::fromLatin1(fieldDef.control), control);
    }
    if (AbstractControl* mode = group->control(QStringLiteral("mode"))) {
        AbstractControl* waypoints = group->control(QStringLiteral("waypoints"));
        // A control checks itself when its own value changes, so a switch to or from route mode
        // has to recheck the waypoints explicitly; otherwise an old "tooFewWaypoints" would
        // remain. With the waypoints control as context, the connection also ends when that
        // control is deleted.
        _subscriptions << connect(mode, &AbstractControl::valueChanged, waypoints, [waypoints] { waypoints->updateValueAndValidity(); });
    }
    return group;
}

// Walks the enum by number, which relies on values without gaps from 0 and on `template_` being
// the last one.
std::vector<GeneratorType> GeneratorEditorModel::availableTypes() const {
    std::vector<GeneratorType> types;
    for (int i = 0; i <= int(GeneratorType::template_); ++i) {
        const auto t = GeneratorType(i);
        // A field inside a template can be neither a template itself nor an image.
        if (_isTemplateField && (t == GeneratorType::template_ || t == GeneratorType::randomImage)) continue;
        types.push_back(t);
    }
    return types;
}

QStringList GeneratorEditorModel::availableTypeKeys() const {
    QStringList keys;
    for (GeneratorType t : availableTypes()) keys << kGeneratorTypeKeys.name(t);
    return keys;
}

// Same order and filter as `availableTypeKeys`, so an index into one list fits the other.
QStringList GeneratorEditorModel::availableTypeLabels() const {
    QStringList labels;
    for (GeneratorType t : availableTypes()) labels << SimulatorFormat::generatorName(t);
    return labels;
}

// Marks the fields as touched first, so that errors also count for fields the user has not
// visited.
bool GeneratorEditorModel::validate() {
    FormGroup* current = form();
    current->markAllAsTouched();
    current->updateValueAndValidity();
    return current->valid();
}

// Does not check the form: unreadable numbers become 0 and unreadable waypoints an empty list.
// Call `validate` first, as `generatePreview` does, when the result must match what was typed.
GeneratorPtr GeneratorEditorModel::build() const {
    const GeneratorType t = type();
    const FormGroup* current = form();
    ordered_json json = ordered_json::object();
    json["type"] = kGeneratorTypeKeys.name(t);
    for (const FieldDef& fieldDef : fieldsOf(t)) {
        const QVariant value = current->control(QString::fromLatin1(fieldDef.control))->value();
        // Indexing creates the key, so the keys appear in table order. The reference is used only
        // within this round, since adding the next key may move the entries.
        ordered_json& out = json[fieldDef.jsonKey];
        switch (fieldDef.kind) {
        case FieldKind::real: out = readReal(value).value_or(0); break;
        case FieldKind::whole: out = readWhole(value).value_or(0); break;
        case FieldKind::optionalWhole:
            if (const auto n = readWhole(value)) out = *n;
            else out = nullptr;
            break;
        case FieldKind::boolean:
            // An empty checkbox: the time stamp is in UTC, JSON is not checked.
            out = value.isValid() && !value.isNull() ? value.toBool() : fieldDef.jsonKey == std::string_view("utc");
            break;
        // Trims each line and drops blank ones: "a", an empty line and " b " become ["a", "b"].
        case FieldKind::lines: {
            out = ordered_json::array();
            for (const QString& line : value.toString().split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty()) out.push_back(line.trimmed());
            break;
        }
        // Brings the entries to lower case with a leading dot: "PNG, .jpg,," becomes [".png",
        // ".jpg"].
        case FieldKind::extensions: {
            out = ordered_json::array();
            for (const QString& part : value.toString().split(QLatin1Char(','))) {
                QString ext = part.trimmed().toLower();
                if (ext.isEmpty()) continue;
                if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
                out.push_back(ext);
            }
            break;
        }
        case FieldKind::waypoints: {
            out = ordered_json::array();
            for (const GpsPoint& p : parseWaypoints(value.toString()).value_or(std::vector<GpsPoint>{}))
                out.push_back(ordered_json{{"lat", p.lat}, {"lon", p.lon}});
            break;
        }
        case FieldKind::requiredText:
            // Only the folder path is trimmed; the other required text, the character set, keeps
            // its spaces, as a space can be one of its characters.
            out = fieldDef.jsonKey == std::string_view("folderPath") ? value.toString().trimmed() : value.toString();
            break;
        case FieldKind::enumName:
        case FieldKind::text:
        case FieldKind::templateText: out = value.isValid() ? value.toString() : QString(); break;
        }
    }
    if (t == GeneratorType::template_) {
        ordered_json fields = ordered_json::object();
        // The fields are not in the table and come from the separate list, keyed by name; if two
        // had the same name, the later one would replace the earlier.
        for (const TemplateField& f : _templateFields) fields[f.name.toStdString()] = f.generator->toJson();
        // Keep the key order of the JSON form: template, fields, validateJson.
        ordered_json ordered = ordered_json::object();
        ordered["type"] = json["type"];
        ordered["template"] = json["template"];
        ordered["fields"] = std::move(fields);
        ordered["validateJson"] = json["validateJson"];
        json = std::move(ordered);
    }
    return PayloadGenerator::fromJson(json);
}

// Without a template form there is nothing to recheck; the form will be checked against the
// current list once it exists.
void GeneratorEditorModel::_revalidateTemplate() {
    if (FormGroup* t = existingForm(GeneratorType::template_)) t->control(QStringLiteral("template"))->updateValueAndValidity();
}

// Rechecks before notifying, so listeners already see the template's new validity. The preview was
// made with the old fields and is dropped.
void GeneratorEditorModel::_fieldsChanged() {
    _revalidateTemplate();
    _preview.reset();
    notifyListeners();
}

void GeneratorEditorModel::addTemplateField(TemplateField field) {
    _templateFields.push_back(std::move(field));
    _fieldsChanged();
}

// An index outside the list changes nothing and notifies nobody.
void GeneratorEditorModel::replaceTemplateField(int index, TemplateField field) {
    if (index < 0 || index >= int(_templateFields.size())) return;
    _templateFields[std::size_t(index)] = std::move(field);
    _fieldsChanged();
}

// Removing a field that the template still refers to makes the template invalid with
// "unknownFields", through the recheck in `_fieldsChanged`.
void GeneratorEditorModel::removeTemplateField(int index) {
    if (index < 0 || index >= int(_templateFields.size())) return;
    _templateFields.erase(_templateFields.begin() + index);
    _fieldsChanged();
}

// Starts one above the number of fields: with two fields it tries "field3", then "field4" if that
// is taken. Names are compared exactly, upper and lower case apart.
QString GeneratorEditorModel::newFieldName() const {
    for (qint64 n = qint64(_templateFields.size()) + 1;; ++n) {
        const QString name = QStringLiteral("field") + QString::number(n);
        if (std::none_of(_templateFields.begin(), _templateFields.end(), [&](const TemplateField& f) { return f.name == name; }))
            return name;
    }
}

// An index outside the list, such as -1, stands for a new field, which starts as a whole random
// number from 0 to 100. The other names leave out the edited field's own, so that keeping its name
// is no clash. No parent is passed to the returned object.
QObject* GeneratorEditorModel::fieldDialogViewmodel(int index) {
    QStringList others;
    for (int i = 0; i < int(_templateFields.size()); ++i)
        if (i != index) others << _templateFields[std::size_t(i)].name;
    TemplateField field;
    if (index >= 0 && index < int(_templateFields.size())) {
        field = _templateFields[std::size_t(index)];
    } else {
        auto number = std::make_shared<RandomNumberGenerator>();
        number->min = 0;
        number->max = 100;
        number->decimals = 0;
        field = TemplateField{newFieldName(), number};
    }
    return new TemplateFieldViewmodel(field, others);
}

// The counterpart of the field dialog: a negative index appends, an existing one replaces. An
// index past the end or unreadable JSON returns false and changes nothing.
bool GeneratorEditorModel::applyFieldJson(int index, const QString& json) {
    const std::optional<TemplateField> field = TemplateFieldViewmodel::fieldFromJson(json);
    if (!field) return false;
    if (index < 0) addTemplateField(*field);
    else if (index < int(_templateFields.size())) replaceTemplateField(index, *field);
    else return false;
    return true;
}

void GeneratorEditorModel::chooseFolder(const QString& title) {
    // An error of an earlier attempt is cleared before the dialog opens, and listeners are told
    // only if there was one.
    if (!_folderPickerError.isEmpty()) {
        _folderPickerError.clear();
        notifyListeners();
    }
    FileDialogs::chooseFolderFor(
        this, _fileDialogs, title,
        [this](const QString& picked) {
            // The answer can arrive after the editor has been closed, so a disposed model ignores
            // it.
            if (disposed()) return;
            // Writes to the image form by its type, not to the current form, because the type may
            // have been switched while the dialog was open.
            if (FormGroup* images = existingForm(GeneratorType::randomImage)) {
                auto* folder = static_cast<FormControl*>(images->control(QStringLiteral("folderPath")));
                folder->updateFromUser(picked);
                folder->markAsTouched();
            }
        },
        [this](const QString& reason) {
            if (disposed()) return;
            _folderPickerError = reason;
            notifyListeners();
        });
}

QStringList GeneratorEditorModel::templateFieldNames() const {
    QStringList names;
    for (const TemplateField& f : _templateFields) names << f.name;
    return names;
}

// One entry per field in the same order as `templateFieldNames`, so both can be read with one
// index.
QStringList GeneratorEditorModel::templateFieldKinds() const {
    QStringList kinds;
    for (const TemplateField& f : _templateFields) kinds << SimulatorFormat::generatorName(f.generator->type());
    return kinds;
}

// Empty unless the preview holds numbers, which requires that all its samples were finite numbers.
QVariantList GeneratorEditorModel::previewNumbers() const {
    QVariantList numbers;
    if (_preview && _preview->numbers)
        for (double n : *_preview->numbers) numbers << n;
    return numbers;
}

// Builds the generator from the form and runs a fresh instance, so no state is carried over from
// an earlier preview. An invalid form drops the old preview and still notifies, so the view does
// not keep showing outdated samples.
void GeneratorEditorModel::generatePreview(const QString& deviceName, qint64 instanceNumber, std::chrono::milliseconds interval) {
    if (!validate()) {
        _preview.reset();
        notifyListeners();
        return;
    }
    const GeneratorPtr config = build();
    const DateTime now = DateTime::now();
    GeneratorContext context;
    context.random = std::make_shared<RandomSource>();
    context.instanceNumber = instanceNumber;
    context.deviceName = deviceName;
    context.startTime = now;
    GeneratorPreview preview;
    try {
        const auto instance = createGeneratorInstance(config, context);
        // A template shows a single sample, the other types a series of `kPreviewSamples`.
        const int n = config->type() == GeneratorType::template_ ? 1 : kPreviewSamples;
        // Milliseconds to microseconds: an interval of 500 ms gives steps of 500000, so the
        // samples lie 0.5 s, 1 s, 1.5 s and so on after the start.
        const qint64 step = qint64(interval.count()) * 1000;
        std::vector<double> numbers;
        bool allNumbers = true;
        for (int i = 1; i <= n; ++i) {
            const GeneratedValue value = instance->next(now.addMicroseconds(step * i), step);
            const QString sample = value.describe(kPreviewMaxLength);
            preview.samples << sample;
            // Parses the full text of the value and not the sample, which `describe` was given a
            // length limit for.
            const auto number = value.text ? DoubleText::parse(value.text->toStdString()) : std::nullopt;
            // One sample that is no finite number is enough to leave out the whole number series.
            if (number && std::isfinite(*number)) numbers.push_back(*number);
            else allNumbers = false;
        }
        if (allNumbers) preview.numbers = std::move(numbers);
        if (config->type() == GeneratorType::template_ && static_cast<const TemplateGenerator&>(*config).validateJson) {
            const QByteArray text = preview.samples.value(0).toUtf8();
            preview.invalidJson = !ordered_json::accept(text.constBegin(), text.constEnd());
        }
    } catch (const GeneratorException& e) {
        // Samples collected before the failure are discarded, so a preview has either an error or
        // results.
        preview = GeneratorPreview{};
        preview.error = e.message();
    }
    _preview = std::move(preview);
    notifyListeners();
}

// One bad line makes the whole text unreadable, while empty text is a valid empty list. "47.5,
// 8.25" gives the point 47.5 / 8.25, and blank lines are skipped.
std::optional<std::vector<GpsPoint>> GeneratorEditorModel::parseWaypoints(const QString& text) {
    std::vector<GpsPoint> points;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QStringList parts = line.split(QLatin1Char(','));
        // The comma separates the two values, so decimals need a point: "47,5,8,3" has four parts
        // and is refused.
        if (parts.size() != 2) return std::nullopt;
        const auto lat = DoubleText::parse(parts[0].trimmed().toStdString());
        const auto lon = DoubleText::parse(parts[1].trimmed().toStdString());
        // The test for finite values must come before the range test, as comparisons with NaN are
        // false and would let it through.
        if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
        // The limits themselves are allowed: 90 and -180 pass, 90.1 does not.
        if (std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
        points.push_back({*lat, *lon});
    }
    return points;
}

// The keys are the error names that the validators return; a new error name needs an entry here to
// get a text.
const std::map<QString, QString>& GeneratorEditorModel::validationMessages() {
    static const std::map<QString, QString> messages{
        {QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired")},
        {QStringLiteral("min"), QStringLiteral("simulator.value.toosmall.error")},
        {QStringLiteral("max"), QStringLiteral("simulator.value.toolarge.error")},
        {QStringLiteral("number"), QStringLiteral("simulator.value.number.error")},
        {QStringLiteral("waypoints"), QStringLiteral("simulator.waypoints.error")},
        {QStringLiteral("tooFewWaypoints"), QStringLiteral("simulator.issue.routeTooShort")},
        {QStringLiteral("unknownFields"), QStringLiteral("simulator.template.unknownfields.error")},
        {QStringLiteral("templateTooLarge"), QStringLiteral("simulator.issue.templateTooLarge")},
    };
    return messages;
}

// Accepts numbers as well as typed text. Empty, unreadable and non-finite text gives none, and the
// caller decides whether that is an error.
std::optional<double> GeneratorEditorModel::readReal(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toDouble();
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    const auto number = NumberValueAccessor().viewToModelValue(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// Uses the same accessor as `readReal`, so the text shown in the field can be read back.
QString GeneratorEditorModel::realText(double value) { return NumberValueAccessor().modelToViewValue(value); }

std::optional<qint64> GeneratorEditorModel::readWhole(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // 3.0 is accepted as 3, and 3.5 is refused. The limit lies below 2^53, up to which a
        // double holds each whole number exactly, so the cast loses nothing.
        if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 9e15) return std::nullopt;
        return qint64(d);
    }
    bool ok = false;
    // The conversion also fails for "", "3.5" and numbers beyond 64 bits, and all of them give
    // none; " 12 " gives 12.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
