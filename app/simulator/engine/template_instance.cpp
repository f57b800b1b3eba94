#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/placeholders.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QRegularExpression& templateFieldPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)(?:\\.([A-Za-z0-9_]+))?\\s*\\}\\}"));
    return pattern;
}

// A text filled with the values of named fields, each a generator of its
// own; every field draws from the template's source, in field order.
//
// Everything that does not change from one sample to the next is done once:
// the text is split at its references, the placeholders of the literal parts
// are resolved, and a reference to an unknown field, which always reads the
// same, joins the literal text around it. A sample only asks the fields for
// their values and writes them between the literal parts, into a text that
// is made as long as the last one at once.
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
        const auto literal = [&context](const QString& piece) {
            return Placeholders::resolve(piece, context.deviceName, context.instanceNumber);
        };
        QString pending;  // the literal text since the last reference to a field
        qsizetype last = 0;
        auto it = templateFieldPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            pending += literal(text.mid(last, m.capturedStart() - last));
            last = m.capturedEnd();
            const QString name = m.captured(1);
            const std::optional<QString> sub = m.hasCaptured(2) ? std::optional<QString>(m.captured(2)) : std::nullopt;
            const auto field = std::find_if(_fields.begin(), _fields.end(), [&name](const Field& f) { return f.name == name; });
            if (field == _fields.end()) {
                // Written back tidily, without the white space inside the braces.
                pending += QStringLiteral("{{") + name;
                if (sub) pending += QLatin1Char('.') + *sub;
                pending += QStringLiteral("}}");
                continue;
            }
            _pieces.push_back(std::move(pending));
            pending = QString();
            _references.push_back(Reference{std::size_t(field - _fields.begin()), sub});
        }
        pending += literal(text.mid(last));
        _pieces.push_back(std::move(pending));
        if (_g->validateJson) _contentType = QStringLiteral("application/json");
    }

    GeneratedValue next(const DateTime& now, qint64 elapsedMicros) override {
        for (Field& f : _fields) f.value = f.instance->next(now, elapsedMicros);
        QString out;
        out.reserve(_lastLength);
        out += _pieces.front();
        for (std::size_t i = 0; i < _references.size(); ++i) {
            const Reference& r = _references[i];
            const GeneratedValue& value = _fields[r.field].value;
            if (r.sub) {
                for (const auto& [key, text] : value.fields) {
                    if (key == *r.sub) {
                        out += text;
                        break;
                    }
                }
            } else if (value.text) {
                out += *value.text;
            }
            out += _pieces[i + 1];
        }
        _lastLength = out.size();
        GeneratedValue v;
        v.text = std::move(out);
        v.contentType = _contentType;
        return v;
    }

private:
    struct Field {
        QString name;
        std::unique_ptr<GeneratorInstance> instance;
        GeneratedValue value;
    };
    // A reference to a known field: its position and sub-field name.
    struct Reference {
        std::size_t field = 0;
        std::optional<QString> sub;
    };

    std::shared_ptr<const TemplateGenerator> _g;
    std::vector<Field> _fields;
    // One more than the references: the literal text before, between and
    // after them, placeholders resolved.
    std::vector<QString> _pieces;
    std::vector<Reference> _references;
    std::optional<QString> _contentType;
    qsizetype _lastLength = 0;
};

}  // namespace

std::unique_ptr<GeneratorInstance> generator_detail::templateInstance(std::shared_ptr<const TemplateGenerator> generator,
                                                                       const GeneratorContext& context) {
    return std::make_unique<TemplateInstance>(std::move(generator), context);
}
