#pragma once

#include "vlm_kit/src/ui/theme/vlm_theme_data.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class VlmTheme;

// What `VlmTheme.of` gives inside any item: the theme data of the nearest
// VlmTheme above the item, or a light or dark default when there is none.
class VlmThemeAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(VlmThemeData* of READ of NOTIFY ofChanged)

public:
    explicit VlmThemeAttached(QObject* attachee);
    VlmThemeData* of() const;

Q_SIGNALS:
    void ofChanged();

private:
    void resolve();

    QPointer<QQuickItem> _item;
    QPointer<VlmTheme> _theme;
    QMetaObject::Connection _themeConnection;
};

// Places a VlmThemeData above its children: they and every item below them
// read it with `VlmTheme.of`. Dependents hear a change only when the new
// data differs from the old.
class VlmTheme : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(VlmThemeAttached)
    Q_PROPERTY(VlmThemeData* themeData READ themeData WRITE setThemeData NOTIFY themeDataChanged)

public:
    explicit VlmTheme(QQuickItem* parent = nullptr);

    VlmThemeData* themeData() const { return _themeData; }
    // An equal theme data replaces the old one silently.
    void setThemeData(VlmThemeData* data);

    // The theme data of the nearest VlmTheme at or above `item`; without one,
    // the default of the toolkit theme's brightness.
    static VlmThemeData* of(const QQuickItem* item);
    static VlmTheme* nearest(const QQuickItem* item);
    static VlmThemeData* defaultFor(bool dark);
    // Whether the toolkit's theme is dark (by the application palette).
    static bool toolkitIsDark();

    static VlmThemeAttached* qmlAttachedProperties(QObject* object) { return new VlmThemeAttached(object); }

Q_SIGNALS:
    void themeDataChanged();

private:
    QPointer<VlmThemeData> _themeData;
};
