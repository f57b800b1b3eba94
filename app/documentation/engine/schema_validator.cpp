/*
 * Checks a JSON value against a schema tree and words each mismatch as an issue. validate starts
 * check at the root, and check follows schema and value downwards together, testing type, then
 * allowed values, bounds, required members and finally children, all adding to one shared issue
 * list. The recursion follows the documented nodes, so its depth depends on the schema and not on
 * the payload. Printing, used for messages and for comparing with allowed values, keeps its own
 * stack instead.
 */
#include "app/documentation/engine/schema_validator.h"

#include "app/common/utils/double_text.h"
#include "app/documentation/doc_format.h"

#include <cmath>

QString printedSchemaIssueKind(SchemaIssueKind kind) {
    return QStringLiteral("SchemaIssueKind.") + kSchemaIssueKindNames.name(kind);
}

namespace {

bool fits(SchemaType type, const ordered_json& value) {
    switch (type) {
    case SchemaType::object: return value.is_object();
    case SchemaType::array: return value.is_array();
    case SchemaType::string: return value.is_string();
    case SchemaType::number: return value.is_number();
    // Whole reals count as integers: 3 and 3.0 fit, 3.5 does not.
    case SchemaType::integer:
        if (value.is_number_integer()) return true;
        if (value.is_number_float()) {
            const double d = value.get<double>();
            return std::isfinite(d) && std::trunc(d) == d;
        }
        return false;
    case SchemaType::boolean: return value.is_boolean();
    // check lets null pass before it asks here, so whatever arrives is not null and cannot fit
    // this type.
    case SchemaType::nullValue: return false;
    case SchemaType::mixed: return true;
    }
    return false;
}

QString whatItIs(const ordered_json& value) {
    if (value.is_boolean()) return QStringLiteral("a boolean");
    if (value.is_number()) return QStringLiteral("a number");
    if (value.is_string()) return QStringLiteral("a string");
    if (value.is_array()) return QStringLiteral("an array");
    if (value.is_object()) return QStringLiteral("an object");
    // Null does not get this far, because check returns on it before a type issue is worded.
    return QStringLiteral("something else");
}

void appendScalar(QString& out, const ordered_json& value) {
    switch (value.type()) {
    case ordered_json::value_t::null: out += QStringLiteral("null"); break;
    case ordered_json::value_t::boolean: out += value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false"); break;
    case ordered_json::value_t::string: {
        // Taken by reference, so a long string is not copied just to be converted.
        const auto& s = value.get_ref<const std::string&>();
        out += QString::fromUtf8(s.data(), qsizetype(s.size()));
        break;
    }
    case ordered_json::value_t::number_integer: out += QString::number(value.get<qint64>()); break;
    // Kept apart from the signed case, so that values above the signed 64-bit range print as they
    // are.
    case ordered_json::value_t::number_unsigned: out += QString::number(value.get<quint64>()); break;
    case ordered_json::value_t::number_float: out += SchemaValidator::numberText(value.get<double>()); break;
    default: break;
    }
}

// Prints without recursion: a payload of nested brackets may be tens of
// thousands of levels deep. Deeper than the print depth a value reads "…";
// past `limit` code units the text is cut and ends in "…".
QString printValue(const ordered_json& value, qsizetype limit) {
    QString out;
    if (!value.is_structured()) {
        appendScalar(out, value);
    } else {
        struct Frame {
            const ordered_json* value;
            ordered_json::const_iterator it;
            bool first = true;
        };
        // Holds the containers that are open, outermost first; its size is the current depth.
        // {"a":1,"b":[2]} prints as "{a: 1, b: [2]}".
        std::vector<Frame> stack;
        auto open = [&](const ordered_json& v) {
            // With 32 containers open, the next one becomes a single "…" and is not pushed, so it
            // gets no closing bracket either.
            if (int(stack.size()) >= SchemaValidator::kPrintDepth) {
                out += QChar(0x2026);
                return;
            }
            out += v.is_object() ? QLatin1Char('{') : QLatin1Char('[');
            stack.push_back(Frame{&v, v.cbegin()});
        };
        open(value);
        while (!stack.empty()) {
            // Tested once per entry, which ends the work early on a huge value. The text may
            // overshoot by one entry and is cut to size after the loop.
            if (out.size() > limit) break;
            Frame& top = stack.back();
            if (top.it == top.value->cend()) {
                out += top.value->is_object() ? QLatin1Char('}') : QLatin1Char(']');
                stack.pop_back();
                continue;
            }
            if (!top.first) out += QStringLiteral(", ");
            top.first = false;
            if (top.value->is_object()) {
                const std::string& key = top.it.key();
                out += QString::fromUtf8(key.data(), qsizetype(key.size()));
                out += QStringLiteral(": ");
            }
            const ordered_json& child = *top.it;
            // The iterator must move on before open is called: the push may relocate the frames,
            // and without the step the same child would be visited again on return.
            ++top.it;
            if (child.is_structured()) {
                open(child);  // may grow the stack: `top` is not used after this
            } else {
                appendScalar(out, child);
            }
        }
    }
    if (out.size() > limit) {
        qsizetype cut = limit;
        // Cutting between the two halves of a surrogate pair would leave an invalid character, so
        // the first half is dropped too.
        if (cut > 0 && out.at(cut - 1).isHighSurrogate()) --cut;
        out.truncate(cut);
        out += QChar(0x2026);
    }
    return out;
}

}  // namespace

QString SchemaValidator::numberText(double value) { return QString::fromStdString(DoubleText::toTextWholeAsInteger(value)); }

QString SchemaValidator::textOf(const ordered_json& value) { return printValue(value, kPrintLength); }

std::vector<SchemaIssue> SchemaValidator::validate(const SchemaNode& root, const ordered_json& value) {
    std::vector<SchemaIssue> issues;
    check(root, value, QStringLiteral("$"), issues);
    return issues;
}

void SchemaValidator::check(const SchemaNode& node, const ordered_json& value, const QString& path,
                            std::vector<SchemaIssue>& issues) {
    // Guards each node, so once 20 issues stand the rest of the tree returns at once.
    if (int(issues.size()) >= kIssueLimit) return;
    // Null is accepted for every documented type, and none of the later checks apply to it.
    if (value.is_null()) return;
    if (!fits(node.type, value)) {
        issues.push_back({SchemaIssueKind::type, path,
                          QStringLiteral("is ") + whatItIs(value) + QStringLiteral(", documented ") +
                              DocFormat::schemaType(node.type)});
        // After a wrong type the node gets no further issues: its bounds, allowed values and
        // children describe another kind of value.
        return;
    }
    if (!node.enumValues.isEmpty()) {
        // Compared in full: a text longer than every value cannot equal one,
        // so printing may stop just past the longest.
        qsizetype longest = 0;
        for (const auto& allowed : node.enumValues) longest = std::max(longest, allowed.size());
        // With a longest allowed text of 3 units, an object or array is cut after 4 and gets "…"
        // added, so a cut text is longer than any allowed one and cannot match by chance.
        const QString text = value.is_structured() ? printValue(value, longest + 1) : printValue(value, kPrintLength);
        if (!node.enumValues.contains(text)) {
            // The comparison text of an object or array may be cut very short, so the message
            // prints it anew with the normal length.
            const QString shown = value.is_structured() ? textOf(value) : text;
            issues.push_back({SchemaIssueKind::notAllowed, path,
                              shown + QStringLiteral(" is not one of ") + node.enumValues.join(QStringLiteral(", "))});
        }
    }
    // Both bounds are inclusive: with a minimum of 5, the value 5 passes and 4.9 is reported. The
    // node's type is not asked again, so bounds on a mixed node apply to its numbers too.
    if (value.is_number()) {
        const double d = value.get<double>();
        if (node.minimum && d < *node.minimum) {
            issues.push_back({SchemaIssueKind::range, path,
                              textOf(value) + QStringLiteral(" is below the minimum ") + numberText(*node.minimum)});
        }
        if (node.maximum && d > *node.maximum) {
            issues.push_back({SchemaIssueKind::range, path,
                              textOf(value) + QStringLiteral(" is above the maximum ") + numberText(*node.maximum)});
        }
    }
    if (value.is_object()) {
        // The issue is placed at the path of the absent member, not of the object. A member that
        // is present with null is not missing.
        for (const QString& name : node.required) {
            if (!value.contains(name.toStdString())) {
                issues.push_back({SchemaIssueKind::required, path + QLatin1Char('.') + name, QStringLiteral("is missing")});
            }
        }
        for (const auto& [name, child] : node.properties) {
            const auto it = value.find(name.toStdString());
            // An absent member was already dealt with by the required check; if it is optional,
            // there is nothing to report. Members of the value that the schema does not name are
            // never looked at.
            if (it == value.end()) continue;
            check(child, *it, path + QLatin1Char('.') + name, issues);
        }
    } else if (value.is_array() && node.items) {
        // The elements share one path without an index, so equal faults in several elements give
        // several issues with the same path.
        const QString itemsPath = path + QStringLiteral("[]");
        for (const auto& element : value) {
            // check would return at once for the remaining elements, but a long array would still
            // be walked to its end without this.
            if (int(issues.size()) >= kIssueLimit) break;
            check(*node.items, element, itemsPath, issues);
        }
    }
}
