#pragma once

#include "app/simulator/widgets/generator_editor_model.h"

#include <QStringList>
#include <optional>

// The template field dialog's state: the field's name, checked against the
// names of the template's other fields, and an editor of its generator that
// offers neither template nor random image.
class TemplateFieldViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the template panel")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(GeneratorEditorModel* generator READ generator CONSTANT)

public:
    TemplateFieldViewmodel(const TemplateField& field, QStringList otherNames, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    GeneratorEditorModel* generator() const { return _generator; }
    // The field, or none (every message then shows) when the name or the
    // generator's form is invalid.
    std::optional<TemplateField> save();
    // The JSON text of the saved field ({"name", "generator"}), or empty.
    Q_INVOKABLE QString saveJson();
    // The field of such a JSON text; none when it is not one.
    static std::optional<TemplateField> fieldFromJson(const QString& json);
    void dispose() override;

private:
    QStringList _otherNames;
    FormGroup* _form = nullptr;
    GeneratorEditorModel* _generator = nullptr;
};
