/*
 * Maps a dialog kind to the translation keys of its title and primary button; the caller
 * translates them.
 */
#include "vlm_kit/src/ui/dialog/base_dialog_type.h"

namespace BaseDialogType {

QString defaultTitleKey(int kind) {
    switch (kind) {
    case Form: return QStringLiteral("vlm.dialog.formtitle");
    case Error: return QStringLiteral("vlm.dialog.errortitle");
    case Warning: return QStringLiteral("vlm.dialog.warningtitle");
    case Info: return QStringLiteral("vlm.dialog.informationtitle");
    case Confirm:
    case YesNo: return QStringLiteral("vlm.dialog.confirmtitle");
    case Delete: return QStringLiteral("vlm.dialog.confirmdeletetitle");
    }
    // `kind` is a plain int, so values outside the enum can arrive, and they get the form's title.
    return QStringLiteral("vlm.dialog.formtitle");
}

QString primaryLabelKey(int kind) {
    switch (kind) {
    case Form: return QStringLiteral("vlm.common.save");
    case Error:
    case Warning:
    case Info: return QStringLiteral("vlm.common.ok");
    case Confirm: return QStringLiteral("vlm.common.confirm");
    case YesNo: return QStringLiteral("vlm.common.yes");
    case Delete: return QStringLiteral("vlm.common.delete");
    }
    // The fallback here differs from the title's: a kind of 9 is titled as a form but its button
    // reads OK, not Save.
    return QStringLiteral("vlm.common.ok");
}

}  // namespace BaseDialogType
