/*
 * Edits the name and generator of one template field and hands the result on as a value or as JSON
 * text. saveJson() writes what save() accepts, and fieldFromJson() reads such a text back. Names
 * are judged and stored exactly as typed, since nothing here trims them.
 */
#include "app/simulator/widgets/template_field_viewmodel.h"

#include <QRegularExpression>

TemplateFieldViewmodel::TemplateFieldViewmodel(const TemplateField& field, QStringList otherNames, QObject* parent)
    : VlmChangeNotifier(parent), _otherNames(std::move(otherNames)) {
    _generator = new GeneratorEditorModel(field.generator, true, this);
    _form = new FormGroup(this);
    auto* name = new FormControl(field.name, {}, _form);
    name->setValidationMessage(QStringLiteral("fieldName"), QStringLiteral("simulator.templatefield.name.error"));
    name->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("simulator.templatefield.duplicate.error"));
    // temp_1 passes, while 1temp and a name with a leading space fail the pattern and do not reach
    // the duplicate check. That check is case-sensitive, so Temp and temp can stand side by side.
    name->setValidators({[this](const AbstractControl& c) -> QVariantMap {
        static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        const QString text = c.value().toString();
        if (text.isEmpty()) return {{QStringLiteral("required"), true}};
        if (!pattern.match(text).hasMatch()) return {{QStringLiteral("fieldName"), true}};
        if (_otherNames.contains(text)) return {{QStringLiteral("duplicate"), true}};
        return {};
    }});
    _form->addControl(QStringLiteral("name"), name);
}

std::optional<TemplateField> TemplateFieldViewmodel::save() {
    AbstractControl* name = _form->control(QStringLiteral("name"));
    name->markAsTouched();
    if (!name->valid()) return std::nullopt;
    if (!_generator->validate()) return std::nullopt;
    return TemplateField{name->value().toString(), _generator->build()};
}

QString TemplateFieldViewmodel::saveJson() {
    const std::optional<TemplateField> field = save();
    if (!field) return QString();
    ordered_json json = ordered_json::object();
    json["name"] = field->name.toStdString();
    json["generator"] = field->generator->toJson();
    return QString::fromStdString(json.dump());
}

std::optional<TemplateField> TemplateFieldViewmodel::fieldFromJson(const QString& json) {
    try {
        const ordered_json parsed = ordered_json::parse(json.toStdString());
        // contains() has to come before the index, because reading a missing key of a const object
        // is undefined. A missing generator is handled differently: at() throws and the catch
        // turns that into none.
        if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) return std::nullopt;
        return TemplateField{QString::fromStdString(parsed["name"].get<std::string>()), PayloadGenerator::fromJson(parsed.at("generator"))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TemplateFieldViewmodel::dispose() {
    _generator->dispose();
    VlmChangeNotifier::dispose();
}
