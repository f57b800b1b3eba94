#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The icons of the screens: glyphs of the Material Icons font, found by
// name. Code points of the Material Symbols set that this font lacks are
// drawn with a stand-in of the same meaning.
class VlmIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit VlmIcons(QObject* parent = nullptr);

    static QString fontFamily() { return QStringLiteral("Material Icons"); }
    // Loads the icon font's TrueType file from the system; false when neither
    // it nor another file of the family is there.
    static bool ensureFontLoaded();

    // The code point of a glyph name ("warning_amber"), 0 when unknown.
    Q_INVOKABLE static int codePoint(const QString& name);
    // The code point that draws `codePoint`: itself, or its stand-in.
    Q_INVOKABLE static int glyphFor(int codePoint);
    // The text that shows the icon in the icon font.
    Q_INVOKABLE static QString text(int codePoint);
    Q_INVOKABLE static QString textOf(const QString& name) { return text(codePoint(name)); }
    // Whether the loaded icon font has a glyph at `codePoint`.
    Q_INVOKABLE static bool hasGlyph(int codePoint);
};
