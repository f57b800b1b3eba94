/*
 * Finds the theme data that applies to an item: that of the nearest theme item holding data, or
 * else a shared light or dark default chosen by the application's palette. The attached object
 * remembers the theme it found, looks again when its item gets another parent, and passes the
 * theme's change signal on as ofChanged().
 */
#include "vlm_kit/src/ui/theme/vlm_theme.h"

#include <QGuiApplication>
#include <QPalette>

VlmThemeAttached::VlmThemeAttached(QObject* attachee) : QObject(attachee), _item(qobject_cast<QQuickItem*>(attachee)) {
    if (_item) connect(_item, &QQuickItem::parentChanged, this, &VlmThemeAttached::resolve);
    resolve();
}

void VlmThemeAttached::resolve() {
    VlmTheme* theme = _item ? VlmTheme::nearest(_item) : nullptr;
    // An unchanged theme with a live connection needs no work. Without a theme there is no live
    // connection, so ofChanged() goes out even when the answer is the default again.
    if (theme == _theme && _themeConnection) return;
    // Must come before the new connection replaces the handle, or the theme left behind would keep
    // sending its changes here.
    disconnect(_themeConnection);
    _theme = theme;
    if (_theme) _themeConnection = connect(_theme, &VlmTheme::themeDataChanged, this, &VlmThemeAttached::ofChanged);
    Q_EMIT ofChanged();
}

VlmThemeData* VlmThemeAttached::of() const {
    if (_theme && _theme->themeData()) return _theme->themeData();
    return VlmTheme::defaultFor(VlmTheme::toolkitIsDark());
}

VlmTheme::VlmTheme(QQuickItem* parent) : QQuickItem(parent) {}

void VlmTheme::setThemeData(VlmThemeData* data) {
    if (_themeData == data) return;
    // Equal data is still stored below, but without a signal, so readers are not updated for
    // nothing. Null on one side counts as a change.
    const bool equal = _themeData && data && _themeData->equals(data);
    _themeData = data;
    if (!equal) Q_EMIT themeDataChanged();
}

VlmTheme* VlmTheme::nearest(const QQuickItem* item) {
    // Starts at the item itself, so a theme item finds its own data first. One without data is
    // passed over and does not hide a theme further up.
    for (QQuickItem* p = const_cast<QQuickItem*>(item); p; p = p->parentItem())
        if (auto* theme = qobject_cast<VlmTheme*>(p); theme && theme->themeData()) return theme;
    return nullptr;
}

VlmThemeData* VlmTheme::of(const QQuickItem* item) {
    if (VlmTheme* theme = nearest(item)) return theme->themeData();
    return defaultFor(toolkitIsDark());
}

VlmThemeData* VlmTheme::defaultFor(bool dark) {
    // Both defaults are made on the first call and shared afterwards. qApp is read only then, so
    // the application object must already exist.
    static VlmThemeData* light = VlmThemeData::light(qApp);
    static VlmThemeData* darkTheme = VlmThemeData::dark(qApp);
    return dark ? darkTheme : light;
}

bool VlmTheme::toolkitIsDark() {
    // Lightness runs from 0 to 255, so a window grey of 127 counts as dark and 128 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
