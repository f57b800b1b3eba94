#include "app/simulator/widgets/template_field_viewmodel.h"

#include <QRegularExpression>

TemplateFieldViewmodel::TemplateFieldViewmodel(const TemplateField& field, QStringList otherNames, QObject* parent)
    : VlmChangeNotifier(parent), _otherNames(std::move(otherNames)) {
    _generator = new GeneratorEditorModel(field.generator, true, this);
    _form = new FormGroup(this);
    auto* name = new FormControl(field.name, {}, _form);
    name->setValidationMessage(QStringLiteral("fieldName"), QStringLiteral("simulator.templatefield.name.error"));
    name->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("simulator.templatefield.duplicate.error"));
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

void TemplateFieldViewmodel::dispose() {
    _generator->dispose();
    VlmChangeNotifier::dispose();
}
