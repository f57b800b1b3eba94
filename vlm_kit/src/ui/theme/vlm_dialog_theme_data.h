/*
 * Offers the dialog look to QML as one object whose icons and measures are properties with a
 * shared change signal. Writes through a property emit changed() when the value differs, but C++
 * code that assigns a public member directly emits nothing and must send the signal itself if
 * bindings are to follow. Header and content paddings can only be read from QML, while the actions
 * padding also has a setter. Colours are not properties: QML asks for them through the invokable
 * methods, with the brightness and, for headers, the kind.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_theme_color.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The look of the standard dialog frame: header icons and colours by kind,
// sizes and paddings. Colours are roles of the colour scheme, resolved
// where the dialog is shown.
class VlmDialogThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int errorIcon MEMBER errorIcon NOTIFY changed)
    Q_PROPERTY(int warningIcon MEMBER warningIcon NOTIFY changed)
    Q_PROPERTY(int infoIcon MEMBER infoIcon NOTIFY changed)
    Q_PROPERTY(int confirmIcon MEMBER confirmIcon NOTIFY changed)
    Q_PROPERTY(int yesNoIcon MEMBER yesNoIcon NOTIFY changed)
    Q_PROPERTY(int deleteIcon MEMBER deleteIcon NOTIFY changed)
    Q_PROPERTY(int confirmButtonIcon MEMBER confirmButtonIcon NOTIFY changed)
    Q_PROPERTY(bool questionIconMirrored MEMBER questionIconMirrored NOTIFY changed)
    Q_PROPERTY(double headerPaddingHorizontal READ headerPaddingHorizontal NOTIFY changed)
    Q_PROPERTY(double headerPaddingVertical READ headerPaddingVertical NOTIFY changed)
    Q_PROPERTY(double headerIconSpacing MEMBER headerIconSpacing NOTIFY changed)
    Q_PROPERTY(double minWidth MEMBER minWidth NOTIFY changed)
    Q_PROPERTY(double maxWidth MEMBER maxWidth NOTIFY changed)
    Q_PROPERTY(double minHeight MEMBER minHeight NOTIFY changed)
    Q_PROPERTY(double contentPadding READ contentPaddingAll NOTIFY changed)
    Q_PROPERTY(double borderRadius MEMBER borderRadius NOTIFY changed)
    Q_PROPERTY(double actionsPadding READ actionsPaddingAll WRITE setActionsPaddingAll NOTIFY changed)
    Q_PROPERTY(double actionsSpacing MEMBER actionsSpacing NOTIFY changed)
    Q_PROPERTY(double actionsOverflowSpacing MEMBER actionsOverflowSpacing NOTIFY changed)

public:
    explicit VlmDialogThemeData(QObject* parent = nullptr);

    // The library's own dialog theme, used where a dialog finds no theme
    // above it; its actions padding is 8.
    static VlmDialogThemeData* libraryDefault(QObject* parent = nullptr);

    // The icon code points of the Material Symbols set.
    int errorIcon = 0xF8B6;
    int warningIcon = 0xF083;
    int infoIcon = 0xE88E;
    int confirmIcon = 0xE8FD;
    // Has the same code point as confirmIcon but is set on its own, so changing one leaves the
    // other as it was.
    int yesNoIcon = 0xE8FD;
    int deleteIcon = 0xE92B;
    int confirmButtonIcon = 0xE668;
    bool questionIconMirrored = true;

    // The second name is the role to use when the scheme lacks the first.
    VlmThemeColor headerFormBackgroundColor = VlmThemeColor::ofRole(QStringLiteral("surfaceBright"), QStringLiteral("surface"));
    VlmThemeColor headerFormForegroundColor = VlmThemeColor::ofRole(QStringLiteral("onSurface"));
    VlmThemeColor headerErrorBackgroundColor = VlmThemeColor::ofRole(QStringLiteral("errorContainer"), QStringLiteral("error"));
    VlmThemeColor headerErrorForegroundColor = VlmThemeColor::ofRole(QStringLiteral("onErrorContainer"), QStringLiteral("onError"));
    // VlmColorScheme has no warning role, so the warning pair is made of fixed colours that do not
    // follow the brightness.
    VlmThemeColor headerWarningBackgroundColor = VlmThemeColor::ofColor(QColor(0xFFFFE0B2u));
    VlmThemeColor headerWarningForegroundColor = VlmThemeColor::ofColor(QColor(0xFFF57C00u));
    // Copied from the form pair while the object is built, as are the confirm, yes/no and delete
    // pairs below. Setting the form colours later does not change these. Members are initialised
    // in the order of their declaration, so the form pair must stay above its copies.
    VlmThemeColor headerInfoBackgroundColor = headerFormBackgroundColor;
    VlmThemeColor headerInfoForegroundColor = headerFormForegroundColor;
    VlmThemeColor headerConfirmBackgroundColor = headerFormBackgroundColor;
    VlmThemeColor headerConfirmForegroundColor = headerFormForegroundColor;
    VlmThemeColor headerYesNoBackgroundColor = headerFormBackgroundColor;
    VlmThemeColor headerYesNoForegroundColor = headerFormForegroundColor;
    VlmThemeColor headerDeleteBackgroundColor = headerFormBackgroundColor;
    VlmThemeColor headerDeleteForegroundColor = headerFormForegroundColor;
    // By default the delete kind shows its danger on the button: this pair uses the error roles,
    // while its header looks like a form's.
    VlmThemeColor headerDeleteButtonBackgroundColor = VlmThemeColor::ofRole(QStringLiteral("error"));
    VlmThemeColor headerDeleteButtonForegroundColor = VlmThemeColor::ofRole(QStringLiteral("onError"));
    VlmThemeColor backgroundColor = VlmThemeColor::ofRole(QStringLiteral("surfaceContainerLowest"), QStringLiteral("surface"));

    // 16 on the left and right, 14 above and below.
    VlmInsets headerPadding = VlmInsets::symmetric(16, 14);
    double headerIconSpacing = 12;
    double minWidth = 500;
    double maxWidth = 600;
    double minHeight = 120;
    VlmInsets contentPadding = VlmInsets::all(24);
    double borderRadius = 8;
    VlmInsets actionsPadding = VlmInsets::all(16);
    double actionsSpacing = 12;
    double actionsOverflowSpacing = 8;

    // These four getters reduce insets to single numbers by reading one side, left for the
    // horizontal or overall value and top for the vertical one. Uneven insets are not averaged: 24
    // on the left and 10 on the right are reported as 24.
    double headerPaddingHorizontal() const { return headerPadding.left; }
    double headerPaddingVertical() const { return headerPadding.top; }
    double contentPaddingAll() const { return contentPadding.left; }
    double actionsPaddingAll() const { return actionsPadding.left; }
    void setActionsPaddingAll(double padding);

    // The header icon of a dialog kind (`BaseDialogType` index); 0 for none.
    Q_INVOKABLE int headerIcon(int kind) const;
    // The brightness is an argument and not a member, so one theme object can serve light and dark
    // dialogs alike.
    Q_INVOKABLE QColor headerBackgroundColor(int kind, bool dark) const;
    Q_INVOKABLE QColor headerForegroundColor(int kind, bool dark) const;
    Q_INVOKABLE QColor deleteButtonBackgroundColor(bool dark) const;
    Q_INVOKABLE QColor deleteButtonForegroundColor(bool dark) const;
    Q_INVOKABLE QColor dialogBackgroundColor(bool dark) const;

    // Compares the look only; the parent and the identity of the objects do not count.
    bool equals(const VlmDialogThemeData& other) const;

Q_SIGNALS:
    // Shared by all the properties, so a change to one of them makes bindings on the others run
    // again as well.
    void changed();
};
