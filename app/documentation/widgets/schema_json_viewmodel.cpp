/*
 * Lets a payload schema be edited as JSON text and turned back into a schema. One form control
 * holds the text, and its validator runs `read`, which checks the text in stages: blank, JSON
 * syntax and depth, then whether the top value is an object. `save` validates the form, reads the
 * text again and converts the value, which fills the warnings. `press` builds on `save` and
 * compares the warnings before and after it to decide whether the dialog closes. `open` starts
 * over with a new text and without the warnings and result of earlier presses.
 */
#include "app/documentation/widgets/schema_json_viewmodel.h"

#include "app/common/utils/json_text_parser.h"
#include "app/documentation/export/schema_json.h"
#include "app/documentation/widgets/schema_field_result.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <string>

namespace {

// Follows nlohmann's reading events without building anything: the nesting
// depth is counted, and the reader's message kept.
class DepthCheck {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool key(string_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    // Runs only for syntax errors that the reader finds itself. A stop from `open` leaves
    // `message` empty, which is why `read` looks at `tooDeep` first.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        message = QString::fromUtf8(error.what());
        return false;
    }

    bool tooDeep = false;
    QString message;

private:
    bool open() {
        // Counts before comparing, so exactly kMaxDepth nested levels pass and the next opening
        // bracket ends the parse; sax_parse then returns false.
        if (++_depth > SchemaJsonViewmodel::kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    bool close() {
        --_depth;
        return true;
    }
    std::size_t _depth = 0;
};

// The reader's message without its exception id ("[json.exception.…] ").
QString plainMessage(QString message) {
    if (message.startsWith(u'[')) {
        // "[id] text" has its "] " at 3, so the text from 5 on is kept. A message without that
        // ending stays whole.
        const qsizetype end = message.indexOf(QStringLiteral("] "));
        if (end > 0) message = message.mid(end + 2);
    }
    return message;
}

// An empty map means a valid control. Only "json" carries an argument map, whose "0" fills the
// message; the other errors are plain marks.
QVariantMap errorOf(const SchemaJsonViewmodel::Reading& reading) {
    if (reading.error.isEmpty()) return {};
    if (reading.error == u"json") {
        return QVariantMap{{reading.error, QVariantMap{{QStringLiteral("0"), reading.message}}}};
    }
    return QVariantMap{{reading.error, true}};
}

}  // namespace

SchemaJsonViewmodel::SchemaJsonViewmodel(QObject* parent) : SchemaJsonViewmodel(std::nullopt, parent) {}

SchemaJsonViewmodel::SchemaJsonViewmodel(std::optional<SchemaNode> schema, QObject* parent)
    : VlmChangeNotifier(parent) {
    _form = new FormGroup(this);
    auto* text = new FormControl(QString(), {[](const AbstractControl& c) {
                                     const QVariant v = c.value();
                                     return errorOf(read(v.isValid() && !v.isNull() ? v.toString() : QString()));
                                 }});
    text->setValidationMessage(QStringLiteral("json"), QStringLiteral("schemajsondialog.json.error"));
    text->setValidationMessage(QStringLiteral("object"), QStringLiteral("schemajsondialog.object.error"));
    _form->addControl(QStringLiteral("text"), text);
    // Must follow addControl: `_build` looks up "text" and casts it without a check.
    _build(schema);
}

QString SchemaJsonViewmodel::textOf(const std::optional<SchemaNode>& schema) {
    ordered_json object;
    if (schema) {
        object = SchemaJson::toJsonSchema(*schema);
    } else {
        object = ordered_json::object();
        object["type"] = "object";
        object["properties"] = ordered_json::object();
    }
    // Characters outside ASCII stay readable instead of becoming escapes, and invalid UTF-8 is
    // replaced where dump would otherwise throw.
    return QString::fromStdString(object.dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

SchemaJsonViewmodel::Reading SchemaJsonViewmodel::read(const QString& text) {
    Reading reading;
    if (text.trimmed().isEmpty()) {
        reading.error = QStringLiteral("required");
        return reading;
    }
    const std::string utf8 = text.toStdString();
    DepthCheck check;
    // Runs before any value is built, so text that is too deep never reaches the readers below.
    if (!ordered_json::sax_parse(utf8, &check)) {
        reading.error = QStringLiteral("json");
        reading.message = check.tooDeep ? QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth)
                                        : plainMessage(check.message);
        return reading;
    }
    // The text is JSON of a bounded depth: the fast reader takes it unless
    // it lies deeper than that reader goes.
    std::optional<ordered_json> value = JsonTextParser::parse(utf8);
    if (!value) {
        try {
            value = ordered_json::parse(utf8);
        } catch (const ordered_json::exception& e) {
            reading.error = QStringLiteral("json");
            reading.message = plainMessage(QString::fromUtf8(e.what()));
            return reading;
        }
    }
    // Valid JSON such as [1] or 42 ends here, since a schema's text must be an object.
    if (!value->is_object()) {
        reading.error = QStringLiteral("object");
        return reading;
    }
    reading.value = std::move(value);
    return reading;
}

void SchemaJsonViewmodel::open(const QVariant& schema) {
    // Accepts only a variant that holds exactly a SchemaNode, not one merely convertible to it.
    // Anything else opens the text of an empty object schema.
    _build(schema.canConvert<SchemaNode>() && schema.metaType() == QMetaType::fromType<SchemaNode>()
               ? std::optional<SchemaNode>(schema.value<SchemaNode>())
               : std::nullopt);
    // Old warnings would make the next `press` count as the second one and close without showing
    // its own.
    _warnings.clear();
    _result.reset();
    notifyListeners();
}

void SchemaJsonViewmodel::_build(const std::optional<SchemaNode>& schema) {
    auto* text = static_cast<FormControl*>(_form->control(QStringLiteral("text")));
    text->reset(textOf(schema));
    _form->markAsUntouched();
}

std::optional<SchemaNode> SchemaJsonViewmodel::save() {
    _form->updateValueAndValidity();
    if (!_form->valid()) {
        _form->markAllAsTouched();
        return std::nullopt;
    }
    // The validator keeps only the error, not the parsed value, so the text is read once more.
    const Reading reading = read(_form->control(QStringLiteral("text"))->value().toString());
    if (!reading.value) {
        _form->markAllAsTouched();
        return std::nullopt;
    }
    _warnings.clear();
    SchemaNode node = SchemaJson::fromJsonSchema(*reading.value, _warnings, QStringLiteral("$"));
    notifyListeners();
    return node;
}

bool SchemaJsonViewmodel::press() {
    // Taken before `save` replaces the list. With one key left out, the first press goes from no
    // warnings to one and stays open; the second starts with one and closes.
    const bool hadWarnings = !_warnings.isEmpty();
    auto node = save();
    if (!node) return false;
    if (!_warnings.isEmpty() && !hadWarnings) return false;
    _result = std::move(node);
    return true;
}

QVariant SchemaJsonViewmodel::result() const { return _result ? QVariant::fromValue(*_result) : QVariant(); }
