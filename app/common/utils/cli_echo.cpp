/*
 * Both functions share one pass over the UTF-16 units, which returns the text itself when nothing
 * needs escaping and otherwise rewrites it from the first control character on.
 */
#include "app/common/utils/cli_echo.h"

namespace CliEcho {
namespace {

bool isControl(char16_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0); }

QString escape(const QString& text, bool keepLines) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only line feed and tab are spared. A carriage return is still escaped, as it could overwrite
    // the line on a terminal.
    auto escaped = [&](char16_t c) { return isControl(c) && !(keepLines && (c == u'\n' || c == u'\t')); };
    while (i < n && !escaped(text.at(i).unicode())) ++i;
    if (i == n) return text;  // the usual case: nothing to escape
    QString out = text.left(i);
    out.reserve(n + 16);
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (escaped(c)) {
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(int(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

}  // namespace

QString quoted(const QString& text) { return escape(text, false); }

QString printable(const QString& text) { return escape(text, true); }

}  // namespace CliEcho
