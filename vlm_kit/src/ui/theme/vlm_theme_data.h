/*
 * Gathers the settings of the library's controls in one QObject that C++ and QML can both read.
 * The brightness is chosen at construction and picks both the starting defaults and the colour
 * scheme that color() searches. The dialog part is an owned object replaced through its setter,
 * which emits a signal. The other parts are public values that C++ code assigns directly, and such
 * an assignment notifies nobody.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_base_form_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_base_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_card_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_content_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_data_table_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_dialog_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_flyout_sidebar_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_form_footer_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_form_group_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_form_row_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_header_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_icon_button_overlay_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_layout_grid_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_login_page_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_multi_tab_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_reactive_forms_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_reactive_switch_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_side_bar_navigation_theme_data.h"
#include "vlm_kit/src/ui/theme/vlm_top_bar_navigation_theme_data.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The library's theme beside the toolkit's: one sub-theme per kind of
// library control. Equal when every field is equal.
class VlmThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(VlmDialogThemeData* dialogThemeData READ dialogThemeData WRITE setDialogThemeData NOTIFY dialogThemeDataChanged)
    Q_PROPERTY(QString formRowGridSize READ formRowGridSize CONSTANT)

public:
    // Has no setter, which is what lets the `dark` property be declared CONSTANT.
    enum class Brightness { Light, Dark };

    // A light theme with every sub-theme at its defaults.
    explicit VlmThemeData(QObject* parent = nullptr);
    // `dialogTheme` may be nullptr for the library's default; the theme takes
    // ownership of it.
    VlmThemeData(Brightness brightness, VlmDialogThemeData* dialogTheme, QObject* parent = nullptr);

    // Without a parent the caller owns the new theme and must delete it or give it one.
    static VlmThemeData* light(QObject* parent = nullptr) { return new VlmThemeData(Brightness::Light, nullptr, parent); }
    static VlmThemeData* dark(QObject* parent) { return new VlmThemeData(Brightness::Dark, nullptr, parent); }

    Brightness brightness() const { return _brightness; }
    bool dark() const { return _brightness == Brightness::Dark; }
    // The returned object stays owned by this theme and is scheduled for deletion when another
    // replaces it, so don't keep the raw pointer across a call to setDialogThemeData.
    VlmDialogThemeData* dialogThemeData() const { return _dialogThemeData; }
    // Takes ownership; nullptr restores the library's default.
    void setDialogThemeData(VlmDialogThemeData* dialogTheme);
    // QML sees this as a constant and does not read it again after a change, so set
    // formRowThemeData before anything binds to it.
    QString formRowGridSize() const { return formRowThemeData.gridSize; }

    // Each field starts from its type's defaults() in the constructor. A new field needs a line
    // there and one in equals().
    VlmDataTableThemeData dataTableThemeData;
    VlmBaseFormThemeData baseFormThemeData;
    VlmBaseThemeData baseThemeData;
    VlmCardThemeData cardThemeData;
    VlmContentThemeData contentThemeData;
    VlmFormRowThemeData formRowThemeData;
    VlmFormFooterThemeData formFooterThemeData;
    VlmFormGroupThemeData formGroupThemeData;
    VlmTopBarNavigationThemeData topBarNavigationThemeData;
    VlmMultiTabThemeData multiTabThemeData;
    VlmSideBarNavigationThemeData sideBarNavigationThemeData;
    VlmHeaderThemeData headerThemeData;
    VlmReactiveFormsThemeData reactiveFormsThemeData;
    VlmLayoutGridThemeData layoutGridThemeData;
    VlmReactiveSwitchThemeData switchThemeData;
    VlmFlyoutSidebarThemeData flyoutSidebarThemeData;
    VlmLoginPageThemeData loginPageThemeData;
    VlmIconButtonOverlayThemeData iconButtonOverlayThemeData;

    // A colour role of the colour scheme of this theme's brightness, or of
    // `fallback` when the scheme lacks it.
    Q_INVOKABLE QColor color(const QString& role, const QString& fallback = QString()) const {
        // ofRole leaves the fixed colour invalid, so resolve() goes on to the scheme: first
        // `role`, then `fallback` if the first gives no valid colour.
        return VlmThemeColor::ofRole(role, fallback).resolve(VlmColorScheme::forDark(dark()));
    }

    Q_INVOKABLE bool equals(const VlmThemeData* other) const;
    // Computed from the current field values, so changing a hashed field, such as the grid size,
    // changes the result; don't alter a theme while it serves as a key.
    size_t hash() const;

Q_SIGNALS:
    // Emitted after the new dialog theme is in place, so handlers that call dialogThemeData() get
    // the new one.
    void dialogThemeDataChanged();

private:
    Brightness _brightness = Brightness::Light;
    // A child of this object. The constructor and the setter both turn nullptr into the library's
    // default, so equals() and hash() use it without a check.
    VlmDialogThemeData* _dialogThemeData = nullptr;
};
