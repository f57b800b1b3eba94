/*
 * Turns a message's payload into a number, either by reading the whole text or by parsing it as
 * JSON and following a path to one value.
 */
#include "app/recorder/analysis/value_selector.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/recorder/format/recorded_message.h"

#include <QHash>
#include <string>

namespace {

std::optional<double> numberOfText(std::string_view text) { return DoubleText::parse(Utf8Text::trimmed(text)); }

}  // namespace

const ValueSelector& ValueSelector::payload() {
    static const ValueSelector plain;
    return plain;
}

std::optional<double> ValueSelector::valueOf(const RecordedMessage& message) const {
    if (message.truncated) return std::nullopt;
    const std::string text = Utf8Text::toValidUtf8(std::string_view(message.payload.constData(), std::size_t(message.payload.size())));
    if (!_path) return numberOfText(text);
    const std::optional<ordered_json> document = JsonTextParser::parse(text);
    if (!document) return std::nullopt;
    const ordered_json* value = _path->evaluate(*document);
    if (value == nullptr) return std::nullopt;
    // A JSON number is taken as it is, while a string goes through the same trimming and parsing
    // as a plain payload. A boolean, null, array or object gives none.
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return numberOfText(value->get_ref<const std::string&>());
    return std::nullopt;
}

QString ValueSelector::toString() const { return _path ? _path->toString() : QStringLiteral("payload"); }

// Selectors without a path share one hash, in step with operator==, which compares nothing but the
// path.
size_t qHash(const ValueSelector& selector, size_t seed) {
    if (selector.path()) return qHash(*selector.path(), seed);
    return qHash(QString(), seed);
}
