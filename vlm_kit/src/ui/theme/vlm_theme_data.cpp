/*
 * Builds a theme from the defaults of its sub-themes, swaps its dialog part and compares or hashes
 * whole themes. The dialog part is a QObject held by pointer, while the other sub-themes are plain
 * values. That is why the dialog part alone needs ownership handling, a change signal and its own
 * comparison.
 */
#include "vlm_kit/src/ui/theme/vlm_theme_data.h"

#include <QHash>

VlmThemeData::VlmThemeData(QObject* parent) : VlmThemeData(Brightness::Light, nullptr, parent) {}

VlmThemeData::VlmThemeData(Brightness brightness, VlmDialogThemeData* dialogTheme, QObject* parent)
    : QObject(parent), _brightness(brightness) {
    const bool isDark = brightness == Brightness::Dark;
    // The dialog theme becomes a child of this object, so it is deleted together with the theme.
    _dialogThemeData = dialogTheme ? dialogTheme : VlmDialogThemeData::libraryDefault();
    _dialogThemeData->setParent(this);
    // Sub-themes that take `isDark` can start out different for light and dark; the others get the
    // same defaults for both.
    dataTableThemeData = VlmDataTableThemeData::defaults(isDark);
    baseFormThemeData = VlmBaseFormThemeData::defaults();
    baseThemeData = VlmBaseThemeData::defaults(isDark);
    cardThemeData = VlmCardThemeData::defaults();
    contentThemeData = VlmContentThemeData::defaults();
    formRowThemeData = VlmFormRowThemeData::defaults();
    formFooterThemeData = VlmFormFooterThemeData::defaults();
    formGroupThemeData = VlmFormGroupThemeData::defaults();
    topBarNavigationThemeData = VlmTopBarNavigationThemeData::defaults(isDark);
    multiTabThemeData = VlmMultiTabThemeData::defaults(isDark);
    sideBarNavigationThemeData = VlmSideBarNavigationThemeData::defaults(isDark);
    headerThemeData = VlmHeaderThemeData::defaults(isDark);
    reactiveFormsThemeData = VlmReactiveFormsThemeData::defaults(isDark);
    layoutGridThemeData = VlmLayoutGridThemeData::defaults();
    switchThemeData = VlmReactiveSwitchThemeData::defaults();
    flyoutSidebarThemeData = VlmFlyoutSidebarThemeData::defaults(isDark);
    loginPageThemeData = VlmLoginPageThemeData::defaults();
    iconButtonOverlayThemeData = VlmIconButtonOverlayThemeData::defaults();
}

void VlmThemeData::setDialogThemeData(VlmDialogThemeData* dialogTheme) {
    // Setting the current object again must stop here: the code below would otherwise schedule the
    // object still in use for deletion.
    if (dialogTheme == _dialogThemeData) return;
    VlmDialogThemeData* old = _dialogThemeData;
    _dialogThemeData = dialogTheme ? dialogTheme : VlmDialogThemeData::libraryDefault();
    _dialogThemeData->setParent(this);
    // The old dialog theme is deleted only while it is still this object's child; one that was
    // given another parent in the meantime belongs to that parent. deleteLater keeps it alive
    // until control returns to the event loop, so code still holding it during the signal below
    // does not read freed memory.
    if (old && old->parent() == this) old->deleteLater();
    Q_EMIT dialogThemeDataChanged();
}

bool VlmThemeData::equals(const VlmThemeData* other) const {
    if (!other) return false;
    if (other == this) return true;
    // Value parts are compared with their own ==, the dialog part by content. Two themes from
    // light() hold separate dialog objects, so comparing those pointers would make them unequal. A
    // sub-theme added to the class must be added here too.
    return _brightness == other->_brightness && dataTableThemeData == other->dataTableThemeData &&
           baseFormThemeData == other->baseFormThemeData && baseThemeData == other->baseThemeData &&
           cardThemeData == other->cardThemeData && contentThemeData == other->contentThemeData &&
           formRowThemeData == other->formRowThemeData && formFooterThemeData == other->formFooterThemeData &&
           formGroupThemeData == other->formGroupThemeData &&
           topBarNavigationThemeData == other->topBarNavigationThemeData &&
           multiTabThemeData == other->multiTabThemeData && _dialogThemeData->equals(*other->_dialogThemeData) &&
           sideBarNavigationThemeData == other->sideBarNavigationThemeData &&
           headerThemeData == other->headerThemeData && reactiveFormsThemeData == other->reactiveFormsThemeData &&
           layoutGridThemeData == other->layoutGridThemeData && switchThemeData == other->switchThemeData &&
           flyoutSidebarThemeData == other->flyoutSidebarThemeData &&
           loginPageThemeData == other->loginPageThemeData &&
           iconButtonOverlayThemeData == other->iconButtonOverlayThemeData;
}

size_t VlmThemeData::hash() const {
    // The fields that tell themes apart in practice; equal themes hash alike.
    const auto* d = _dialogThemeData;
    // Hashes only a subset of what equals() compares, so themes that differ elsewhere, in
    // headerThemeData for example, can share a hash; confirm a match with equals().
    return qHashMulti(0, static_cast<int>(_brightness), d->actionsPadding.left, d->actionsPadding.top, d->minWidth,
                      d->maxWidth, d->minHeight, d->borderRadius, d->errorIcon, d->confirmButtonIcon,
                      formRowThemeData.gridSize);
}
