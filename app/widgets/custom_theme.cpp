/*
 * Computes colours for readable text and supplies the application's palette to C++ and QML.
 * Luminance feeds the contrast ratio, which `readableOn()` uses to shift a colour's lightness;
 * `getTextColor()` only picks black or white from the luminance. Luminance ignores alpha, so
 * translucent colours must be blended with `over()` first. Interpretation levels have two sets of
 * colours, brighter ones for marks and darker ones for text.
 */
#include "app/widgets/custom_theme.h"

#include "vlm_kit/src/ui/theme/vlm_dialog_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_theme_data.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns an sRGB channel of 0 to 1 into linear light: a straight line near black, a power curve
// above. 0.5 becomes about 0.214.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

CustomColors ThemeDataEx::custom() { return CustomColors{}; }

double ThemeDataEx::relativeLuminance(const QColor& color) {
    // The weights add up to 1, so white gives 1; green counts most.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double ThemeDataEx::contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The order of the two colours doesn't matter. The 0.05 keeps the divisor above zero: white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemeDataEx::readableOn(const QColor& color, const QColor& background, double ratio) {
    // Blended first, because contrast is only defined for the colour that shows. The result is
    // therefore opaque even when no shift is needed.
    const QColor opaque = over(color, background);
    if (contrastRatio(opaque, background) >= ratio) return opaque;
    float h = 0, s = 0, l = 0, a = 0;
    opaque.toHsl().getHslF(&h, &s, &l, &a);
    // The same limit as in `getTextColor()`: above it black is the end with more contrast, so the
    // colour moves that way.
    const bool darken = relativeLuminance(background) > 0.179;
    // In lightness steps of 1 %: black or white at the end reach 4.58 : 1 on
    // any background on their side.
    for (int step = 1; step <= 100; ++step) {
        // Each step starts from the original lightness, so rounding errors don't add up. The clamp
        // makes the ends exactly 0 or 1, which the comparison below relies on: from 0.305, step 31
        // gives 0.
        const float lightness = std::clamp(darken ? l - 0.01f * float(step) : l + 0.01f * float(step), 0.0f, 1.0f);
        const QColor candidate = QColor::fromHslF(h, s, lightness).toRgb();
        // An end is returned even when it misses `ratio`, as nothing further in that direction
        // could reach it.
        if (contrastRatio(candidate, background) >= ratio || lightness == 0.0f || lightness == 1.0f) return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ThemeDataEx::over(const QColor& color, const QColor& background) {
    const float a = color.alphaF();
    // Per channel a weighted mean: black with alpha 0.25 on white gives 0.75. The background's own
    // alpha is ignored.
    return QColor::fromRgbF(a * color.redF() + (1 - a) * background.redF(), a * color.greenF() + (1 - a) * background.greenF(),
                            a * color.blueF() + (1 - a) * background.blueF());
}

QColor ThemeDataEx::getTextColor(const QColor& background) {
    // Lists ask for one background after another (every pill of a frame in
    // its topic's colour): the last answer of this thread is kept.
    thread_local QRgba64 lastBackground = QRgba64::fromRgba64(0, 0, 0, 0);
    thread_local bool lastBlack = false;
    // Needed because the initial key is itself a possible colour, transparent black, which would
    // otherwise match before anything was computed.
    thread_local bool known = false;
    const QRgba64 key = background.rgba64();
    if (!known || key != lastBackground) {
        // Black reads better once (L + 0.05) / 0.05 > 1.05 / (L + 0.05), above
        // L = 0.179; there both give 4.58 : 1, and either side one of them more.
        const double luminance = relativeLuminance(background);
        // The inequality above without its divisions: luminance 0.2 gives 0.0625 > 0.0525, so
        // black; 0.1 gives 0.0225, so white.
        lastBlack = (luminance + 0.05) * (luminance + 0.05) > 0.05 * 1.05;
        lastBackground = key;
        known = true;
    }
    return lastBlack ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ColorBrightness::lighten(const QColor& color) {
    float h = 0, s = 0, l = 0, a = 0;
    color.toHsl().getHslF(&h, &s, &l, &a);
    // A lightness of 0.38 becomes 0.68; from 0.7 up the result is white.
    const float lighter = std::clamp(l + 0.3f, 0.0f, 1.0f);
    // Alpha is passed on explicitly, since `fromHslF()` would otherwise make the colour opaque.
    return QColor::fromHslF(h, s, lighter, a).toRgb();
}

std::optional<QColor> InterpretationStyle::colorOf(InterpretationLevel level) {
    switch (level) {
    case InterpretationLevel::none: return std::nullopt;
    case InterpretationLevel::warning: return ThemeDataEx::custom().warning;
    case InterpretationLevel::error: return QColor::fromRgba(CustomTheme::kError);
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

CustomTheme::CustomTheme(QObject* parent) : QObject(parent) {}

QColor CustomTheme::primaryShade(int shade) {
    switch (shade) {
    case 50: return QColor::fromRgba(0xFFECECEC);
    case 100: return QColor::fromRgba(0xFFD0D0D0);
    case 200: return QColor::fromRgba(0xFFB0B0B0);
    case 300: return QColor::fromRgba(0xFF909090);
    case 400: return QColor::fromRgba(0xFF797979);
    case 600: return QColor::fromRgba(0xFF595959);
    case 700: return QColor::fromRgba(0xFF4F4F4F);
    case 800: return QColor::fromRgba(0xFF454545);
    case 900: return QColor::fromRgba(0xFF333333);
    // Covers 500, the primary colour itself, and any number that is no shade of the swatch.
    default: return QColor::fromRgba(kPrimary);
    }
}

// The secondary, warning and error text colours are chosen against this list, so a new background
// needs their contrast checked.
QList<QColor> CustomTheme::windowBackgrounds() {
    return {QColor::fromRgba(kWindowBackground), QColor(Qt::white), primaryShade(50),
            ThemeDataEx::custom().brandBackground, ThemeDataEx::custom().inactive};
}

VlmThemeData* CustomTheme::vlmTheme() {
    // The dialog theme's defaults are the application's values: padding 16
    // by 14 in the header, 500 to 600 wide, 24 around the content, 16 around
    // the actions.
    static VlmThemeData* theme = new VlmThemeData(VlmThemeData::Brightness::Light, new VlmDialogThemeData());
    return theme;
}

QColor CustomTheme::interpretationTextColor(int level) const {
    switch (level) {
    case int(InterpretationLevel::warning): return QColor::fromRgba(kWarningText);
    case int(InterpretationLevel::error): return QColor::fromRgba(kErrorText);
    // Any other level, 0 included, has no text colour of its own.
    default: return Qt::transparent;
    }
}

QColor CustomTheme::interpretationColor(int level) const {
    // QML can pass any number, so the range is checked before the cast; the upper bound must
    // follow the last level.
    if (level < 0 || level > 2) return Qt::transparent;
    return InterpretationStyle::colorOf(static_cast<InterpretationLevel>(level)).value_or(QColor(Qt::transparent));
}
