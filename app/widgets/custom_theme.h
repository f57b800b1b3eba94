#pragma once

#include "app/common/utils/interpretation_level.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class VlmThemeData;
Q_MOC_INCLUDE("vlm_kit/src/ui/theme/vlm_theme_data.h")

// The application's twelve colours beyond the toolkit's palette. They do not
// depend on the theme's brightness.
struct CustomColors {
    Q_GADGET
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor danger MEMBER danger CONSTANT)
    Q_PROPERTY(QColor inactive MEMBER inactive CONSTANT)
    Q_PROPERTY(QColor successAlt MEMBER successAlt CONSTANT)
    Q_PROPERTY(QColor recording MEMBER recording CONSTANT)
    Q_PROPERTY(QColor neutral MEMBER neutral CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor diffAdded MEMBER diffAdded CONSTANT)
    Q_PROPERTY(QColor diffChanged MEMBER diffChanged CONSTANT)
    Q_PROPERTY(QColor diffRemoved MEMBER diffRemoved CONSTANT)
    Q_PROPERTY(QColor brandAccent MEMBER brandAccent CONSTANT)
    Q_PROPERTY(QColor brandBackground MEMBER brandBackground CONSTANT)

public:
    QColor success = QColor::fromRgba(0xFF4CAF50);
    QColor danger = QColor::fromRgba(0xFFF44336);
    QColor inactive = QColor::fromRgba(0xFFE9E9E9);
    QColor successAlt = QColor::fromRgba(0xFF4CAF50);
    QColor recording = QColor::fromRgba(0xFFC62828);
    QColor neutral = QColor::fromRgba(0xFF9E9E9E);
    QColor warning = QColor::fromRgba(0xFFEF6C00);
    QColor diffAdded = QColor::fromRgba(0x3843A047);
    QColor diffChanged = QColor::fromRgba(0x4CFFB300);
    QColor diffRemoved = QColor::fromRgba(0x2EE53935);
    QColor brandAccent = QColor::fromRgba(0xFF0B4F8A);
    QColor brandBackground = QColor::fromRgba(0xFFE7EEF5);

    bool operator==(const CustomColors&) const = default;
};

// The window's light theme as the screens read it: the toolkit colours
// (a grey primary swatch, a red accent, the error colour) and the
// application's colour functions.
namespace ThemeDataEx {
// A new record with the same values on every read.
CustomColors custom();
// Black or white, whichever has the higher contrast with `background` (black
// above a WCAG relative luminance of 0.179): at least 4.58 : 1 on any opaque
// colour.
QColor getTextColor(const QColor& background);
// The WCAG relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);
// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `color` of its hue, darkened (or, on a dark background, lightened) no
// further than needed to read at `ratio` : 1 on the opaque `background`.
QColor readableOn(const QColor& color, const QColor& background, double ratio = 4.5);
// `color` with its alpha laid over the opaque `background`: the opaque
// colour that shows.
QColor over(const QColor& color, const QColor& background);
}  // namespace ThemeDataEx

namespace ColorBrightness {
// The colour with its HSL lightness raised by 0.3 (at most 1); hue,
// saturation and alpha stay.
QColor lighten(const QColor& color);
}  // namespace ColorBrightness

namespace InterpretationStyle {
// The colour that marks a level: none for `none` (the caller keeps its own).
std::optional<QColor> colorOf(InterpretationLevel level);
}  // namespace InterpretationStyle

// The theme values of the window and the colour functions for QML, as the
// singleton "CustomTheme" of the module Ombrix.
class CustomTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(CustomColors custom READ custom CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor primaryText READ primaryText CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor warningText READ warningText CONSTANT)
    Q_PROPERTY(QColor errorText READ errorText CONSTANT)
    Q_PROPERTY(QColor windowBackground READ windowBackground CONSTANT)
    Q_PROPERTY(VlmThemeData* vlmTheme READ vlmTheme CONSTANT)

public:
    explicit CustomTheme(QObject* parent = nullptr);

    static constexpr QRgb kPrimary = 0xFF616161;
    static constexpr QRgb kAccent = 0xFFB71C1C;
    static constexpr QRgb kError = 0xFFF62A00;
    // The window's text (its Material foreground) and the window's own
    // background (the light Material background).
    static constexpr QRgb kPrimaryText = 0xFF212121;
    static constexpr QRgb kWindowBackground = 0xFFFAFAFA;
    // Text that the user reads but that ranks below the primary text:
    // captions of values, hints, placeholders, table headings. Lighter than
    // the primary text, and unlike the Material hint colour (38 % black,
    // 2.6 : 1) at least 4.5 : 1 on every background of windowBackgrounds().
    static constexpr QRgb kSecondaryText = 0xFF616161;
    // Warning and error texts (a decode error, a warning in an interpreted
    // payload, an undefined metric): the warning orange and the error red
    // darkened to at least 4.5 : 1 on every background of
    // windowBackgrounds(). Icons and marks keep the brighter colours.
    static constexpr QRgb kWarningText = 0xFFA84300;
    static constexpr QRgb kErrorText = 0xFFC62828;
    // The opaque backgrounds that the window's texts sit on: the window,
    // dialogs, menus and cards, the grey and brand panels.
    static QList<QColor> windowBackgrounds();
    // The grey primary swatch, shades 50, 100, 200 … 900.
    static QColor primaryShade(int shade);

    CustomColors custom() const { return ThemeDataEx::custom(); }
    QColor primary() const { return QColor::fromRgba(kPrimary); }
    QColor accent() const { return QColor::fromRgba(kAccent); }
    QColor error() const { return QColor::fromRgba(kError); }
    QColor primaryText() const { return QColor::fromRgba(kPrimaryText); }
    QColor secondaryText() const { return QColor::fromRgba(kSecondaryText); }
    QColor warningText() const { return QColor::fromRgba(kWarningText); }
    QColor errorText() const { return QColor::fromRgba(kErrorText); }
    QColor windowBackground() const { return QColor::fromRgba(kWindowBackground); }
    // The foundation library's theme with the application's dialog theme;
    // built once and kept for the run.
    static VlmThemeData* vlmTheme();

    Q_INVOKABLE QColor shade(int shade) const { return primaryShade(shade); }
    Q_INVOKABLE QColor getTextColor(const QColor& background) const { return ThemeDataEx::getTextColor(background); }
    Q_INVOKABLE QColor lighten(const QColor& color) const { return ColorBrightness::lighten(color); }
    // For a level by index (0 none, 1 warning, 2 error): the marking colour,
    // or a transparent colour for none.
    Q_INVOKABLE QColor interpretationColor(int level) const;
    // The colour of a text of that level: readable on the window's backgrounds.
    Q_INVOKABLE QColor interpretationTextColor(int level) const;
};
