/*
 * Answers what a dialog frame asks for its kind and brightness: the header icon and the colours of
 * the header, the delete button and the background. The members hold unresolved colours, so each
 * colour query builds the scheme for the given brightness and resolves the member against it
 * during the call; nothing is cached here. Kinds arrive as plain integers and are cast to the
 * dialog enum, and a value outside it gets the form look.
 */
#include "vlm_kit/src/ui/theme/vlm_dialog_theme_data.h"

#include "vlm_kit/src/ui/dialog/base_dialog_type.h"

VlmDialogThemeData::VlmDialogThemeData(QObject* parent) : QObject(parent) {}

// Differs from a plain instance in one value: the actions padding is 8 here and 16 in the member's
// initialiser. Each call makes a new object, which the caller must delete if it passes no parent.
VlmDialogThemeData* VlmDialogThemeData::libraryDefault(QObject* parent) {
    auto* theme = new VlmDialogThemeData(parent);
    // Written straight to the member, without the setter's signal, since nothing can be connected
    // yet to an object that was just made.
    theme->actionsPadding = VlmInsets::all(8);
    return theme;
}

// Sets all four sides at once and emits nothing when they already have the value, which spares
// bindings a needless update. The test looks at every side, so insets of 8, 4, 8, 4 count as a
// change when 8 comes in, although the getter already reports 8.
void VlmDialogThemeData::setActionsPaddingAll(double padding) {
    if (actionsPadding == VlmInsets::all(padding)) return;
    actionsPadding = VlmInsets::all(padding);
    Q_EMIT changed();
}

// The switch has no default label, so a compiler can warn about a kind without a case. An integer
// outside the enum matches nothing and reaches the return below it.
int VlmDialogThemeData::headerIcon(int kind) const {
    switch (static_cast<BaseDialogType::Value>(kind)) {
    case BaseDialogType::Form: return 0;
    case BaseDialogType::Error: return errorIcon;
    case BaseDialogType::Warning: return warningIcon;
    case BaseDialogType::Info: return infoIcon;
    case BaseDialogType::Confirm: return confirmIcon;
    case BaseDialogType::YesNo: return yesNoIcon;
    case BaseDialogType::Delete: return deleteIcon;
    }
    return 0;
}

// Picks the member by kind, then resolves it for the brightness. An error header, for example,
// names the role errorContainer by default, which is 0xFFF9DEDC in the light scheme and 0xFF8C1D18
// in the dark one.
QColor VlmDialogThemeData::headerBackgroundColor(int kind, bool dark) const {
    const VlmColorScheme scheme = VlmColorScheme::forDark(dark);
    switch (static_cast<BaseDialogType::Value>(kind)) {
    case BaseDialogType::Form: return headerFormBackgroundColor.resolve(scheme);
    case BaseDialogType::Error: return headerErrorBackgroundColor.resolve(scheme);
    case BaseDialogType::Warning: return headerWarningBackgroundColor.resolve(scheme);
    case BaseDialogType::Info: return headerInfoBackgroundColor.resolve(scheme);
    case BaseDialogType::Confirm: return headerConfirmBackgroundColor.resolve(scheme);
    case BaseDialogType::YesNo: return headerYesNoBackgroundColor.resolve(scheme);
    case BaseDialogType::Delete: return headerDeleteBackgroundColor.resolve(scheme);
    }
    return headerFormBackgroundColor.resolve(scheme);
}

// Keep its cases in step with headerBackgroundColor(). The two colours are shown together, and a
// kind missing from one switch would mix its own colour with one of the form's.
QColor VlmDialogThemeData::headerForegroundColor(int kind, bool dark) const {
    const VlmColorScheme scheme = VlmColorScheme::forDark(dark);
    switch (static_cast<BaseDialogType::Value>(kind)) {
    case BaseDialogType::Form: return headerFormForegroundColor.resolve(scheme);
    case BaseDialogType::Error: return headerErrorForegroundColor.resolve(scheme);
    case BaseDialogType::Warning: return headerWarningForegroundColor.resolve(scheme);
    case BaseDialogType::Info: return headerInfoForegroundColor.resolve(scheme);
    case BaseDialogType::Confirm: return headerConfirmForegroundColor.resolve(scheme);
    case BaseDialogType::YesNo: return headerYesNoForegroundColor.resolve(scheme);
    case BaseDialogType::Delete: return headerDeleteForegroundColor.resolve(scheme);
    }
    // Falls back to the same kind as the background does, so an unknown kind still gets a matching
    // pair.
    return headerFormForegroundColor.resolve(scheme);
}

// Needs no kind, because the delete button has a colour pair of its own, apart from the pair of
// the delete header.
QColor VlmDialogThemeData::deleteButtonBackgroundColor(bool dark) const {
    return headerDeleteButtonBackgroundColor.resolve(VlmColorScheme::forDark(dark));
}

QColor VlmDialogThemeData::deleteButtonForegroundColor(bool dark) const {
    return headerDeleteButtonForegroundColor.resolve(VlmColorScheme::forDark(dark));
}

QColor VlmDialogThemeData::dialogBackgroundColor(bool dark) const {
    return backgroundColor.resolve(VlmColorScheme::forDark(dark));
}

// Names every member by hand, so a new member must be added here too; otherwise two themes that
// differ only in that member count as equal. Numbers are compared exactly, without a tolerance.
bool VlmDialogThemeData::equals(const VlmDialogThemeData& o) const {
    return errorIcon == o.errorIcon && warningIcon == o.warningIcon && infoIcon == o.infoIcon &&
           confirmIcon == o.confirmIcon && yesNoIcon == o.yesNoIcon && deleteIcon == o.deleteIcon &&
           confirmButtonIcon == o.confirmButtonIcon && questionIconMirrored == o.questionIconMirrored &&
           headerFormBackgroundColor == o.headerFormBackgroundColor &&
           headerFormForegroundColor == o.headerFormForegroundColor &&
           headerErrorBackgroundColor == o.headerErrorBackgroundColor &&
           headerErrorForegroundColor == o.headerErrorForegroundColor &&
           headerWarningBackgroundColor == o.headerWarningBackgroundColor &&
           headerWarningForegroundColor == o.headerWarningForegroundColor &&
           headerInfoBackgroundColor == o.headerInfoBackgroundColor &&
           headerInfoForegroundColor == o.headerInfoForegroundColor &&
           headerConfirmBackgroundColor == o.headerConfirmBackgroundColor &&
           headerConfirmForegroundColor == o.headerConfirmForegroundColor &&
           headerYesNoBackgroundColor == o.headerYesNoBackgroundColor &&
           headerYesNoForegroundColor == o.headerYesNoForegroundColor &&
           headerDeleteBackgroundColor == o.headerDeleteBackgroundColor &&
           headerDeleteForegroundColor == o.headerDeleteForegroundColor &&
           headerDeleteButtonBackgroundColor == o.headerDeleteButtonBackgroundColor &&
           headerDeleteButtonForegroundColor == o.headerDeleteButtonForegroundColor &&
           backgroundColor == o.backgroundColor && headerPadding == o.headerPadding &&
           headerIconSpacing == o.headerIconSpacing && minWidth == o.minWidth && maxWidth == o.maxWidth &&
           minHeight == o.minHeight && contentPadding == o.contentPadding && borderRadius == o.borderRadius &&
           actionsPadding == o.actionsPadding && actionsSpacing == o.actionsSpacing &&
           actionsOverflowSpacing == o.actionsOverflowSpacing;
}
