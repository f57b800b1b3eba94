#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/placeholders.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& templateFieldPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)(?:\\.([A-Za-z0-9_]+))?\\s*\\}\\}"));
    return pattern;
}

// A text filled with the values of named fields, each a generator of its
// own; every field draws from the template's source, in field order.
class TemplateInstance final : public GeneratorInstance {
public:
    TemplateInstance(std::shared_ptr<const TemplateGenerator> g, const GeneratorContext& context) : _g(std::move(g)) {
        for (const auto& [name, field] : _g->fields) {
            if (field->type() == GeneratorType::template_ || field->type() == GeneratorType::randomImage) {
                throw GeneratorException(GeneratorError::invalidTemplateField, name);
            }
            _fields.push_back(Field{name, createGeneratorInstance(field, context), {}});
        }
        const QString& text = _g->templateText;
        qsizetype last = 0;
        auto it = templateFieldPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            _pieces << Placeholders::resolve(text.mid(last, m.capturedStart() - last), context.deviceName, context.instanceNumber);
            Reference r;
            r.name = m.captured(1);
            if (m.hasCaptured(2)) r.sub = m.captured(2);
            r.field = -1;
            for (std::size_t i = 0; i < _fields.size(); ++i) {
                if (_fields[i].name == r.name) {
                    r.field = int(i);
                    break;
                }
            }
            _references.push_back(std::move(r));
            last = m.capturedEnd();
        }
        _pieces << Placeholders::resolve(text.mid(last), context.deviceName, context.instanceNumber);
    }

    GeneratedValue next(const DateTime& now, qint64 elapsedMicros) override {
        for (Field& f : _fields) f.value = f.instance->next(now, elapsedMicros);
        QString out = _pieces.front();
        for (std::size_t i = 0; i < _references.size(); ++i) {
            const Reference& r = _references[i];
            if (r.field < 0) {
                out += QStringLiteral("{{") + r.name;
                if (r.sub) out += QLatin1Char('.') + *r.sub;
                out += QStringLiteral("}}");
            } else {
                const GeneratedValue& value = _fields[std::size_t(r.field)].value;
                out += r.sub ? value.field(*r.sub).value_or(QString()) : value.text.value_or(QString());
            }
            out += _pieces.at(qsizetype(i + 1));
        }
        GeneratedValue v;
        v.text = std::move(out);
        if (_g->validateJson) v.contentType = QStringLiteral("application/json");
        return v;
    }

private:
    struct Field {
        QString name;
        std::unique_ptr<GeneratorInstance> instance;
        GeneratedValue value;
    };
    struct Reference {
        QString name;
        std::optional<QString> sub;
        int field = -1;  // its field's position, or -1 for an unknown name
    };

    std::shared_ptr<const TemplateGenerator> _g;
    std::vector<Field> _fields;
    QStringList _pieces;  // one more than the references, placeholders resolved
    std::vector<Reference> _references;
};

}  // namespace

std::unique_ptr<GeneratorInstance> generator_detail::templateInstance(std::shared_ptr<const TemplateGenerator> generator,
                                                                       const GeneratorContext& context) {
    return std::make_unique<TemplateInstance>(std::move(generator), context);
}
