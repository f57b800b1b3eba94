#include "vlm_kit/src/ui/icons/vlm_icons.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace {

const char* const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The glyphs the screens use, by their names in the Material Icons font.
const QHash<QString, int>& names() {
    static const QHash<QString, int> table{
        {QStringLiteral("error"), 0xE000},          {QStringLiteral("error_outline"), 0xE001},
        {QStringLiteral("warning"), 0xE002},        {QStringLiteral("warning_amber"), 0xF083},
        {QStringLiteral("info"), 0xE88E},           {QStringLiteral("help_outline"), 0xE8FD},
        {QStringLiteral("delete_forever"), 0xE92B}, {QStringLiteral("delete"), 0xE872},
        {QStringLiteral("check"), 0xE5CA},          {QStringLiteral("check_circle"), 0xE86C},
        {QStringLiteral("close"), 0xE5CD},          {QStringLiteral("add"), 0xE145},
        {QStringLiteral("edit"), 0xE3C9},           {QStringLiteral("save"), 0xE161},
        {QStringLiteral("search"), 0xE8B6},         {QStringLiteral("menu"), 0xE5D2},
        {QStringLiteral("open_in_new"), 0xE89E},    {QStringLiteral("content_copy"), 0xE14D},
        {QStringLiteral("expand_more"), 0xE5CF},    {QStringLiteral("expand_less"), 0xE5CE},
        {QStringLiteral("settings"), 0xE8B8},       {QStringLiteral("folder_open"), 0xE2C8},
        {QStringLiteral("visibility"), 0xE8F4},     {QStringLiteral("visibility_off"), 0xE8F5},
        {QStringLiteral("power"), 0xE63C},          {QStringLiteral("power_off"), 0xE646},
        {QStringLiteral("show_chart"), 0xE6E1},     {QStringLiteral("dns"), 0xE875},
        {QStringLiteral("create_new_folder"), 0xE2CC}, {QStringLiteral("device_hub"), 0xE335},
        {QStringLiteral("memory"), 0xE322},         {QStringLiteral("tune"), 0xE429},
        {QStringLiteral("language"), 0xE894},       {QStringLiteral("mail"), 0xE158},
        {QStringLiteral("public"), 0xE80B},         {QStringLiteral("fiber_manual_record"), 0xE061},
        {QStringLiteral("history"), 0xE889},        {QStringLiteral("view_list"), 0xE8EF},
    };
    return table;
}

// Material Symbols code points without a glyph in the Material Icons font,
// and the glyph of the same meaning drawn in their place.
const QHash<int, int>& standIns() {
    static const QHash<int, int> table{
        {0xF8B6, 0xE001},  // the outlined error sign → error_outline
        {0xE668, 0xE5CA},  // the confirmation tick → check
    };
    return table;
}

}  // namespace

VlmIcons::VlmIcons(QObject* parent) : QObject(parent) {}

bool VlmIcons::ensureFontLoaded() {
    static bool loaded = [] {
        // The system's fonts first (listing the families reads them all),
        // then the TrueType file even where the system lists the family
        // already: the package installs it as WOFF and WOFF2 too, and the
        // font database keeps the file it was told of last, which would
        // otherwise be the WOFF2 one, whose Brotli stream is unpacked in every
        // process before its first icon (milliseconds before the first frame).
        const bool listed = QFontDatabase::families().contains(fontFamily());
        if (QFile::exists(QString::fromLatin1(kFontFile)) &&
            QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile)) >= 0) {
            return true;
        }
        return listed;
    }();
    return loaded;
}

int VlmIcons::codePoint(const QString& name) { return names().value(name, 0); }

int VlmIcons::glyphFor(int codePoint) { return standIns().value(codePoint, codePoint); }

QString VlmIcons::text(int codePoint) {
    if (codePoint <= 0) return {};
    const char32_t glyph = static_cast<char32_t>(glyphFor(codePoint));
    return QString::fromUcs4(&glyph, 1);
}

bool VlmIcons::hasGlyph(int codePoint) {
    ensureFontLoaded();
    QFont font(fontFamily());
    const QRawFont raw = QRawFont::fromFont(font);
    return raw.isValid() && raw.familyName() == fontFamily() && raw.supportsCharacter(static_cast<uint>(codePoint));
}
