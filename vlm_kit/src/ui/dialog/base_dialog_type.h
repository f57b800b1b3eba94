#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The kinds of the standard dialog, by index: they choose the header
// colours and icon, the default title and the buttons.
namespace BaseDialogType {
Q_NAMESPACE
QML_ELEMENT

enum Value { Form = 0, Error = 1, Warning = 2, Info = 3, Confirm = 4, YesNo = 5, Delete = 6 };
Q_ENUM_NS(Value)

// The translation key of the kind's default title.
QString defaultTitleKey(int kind);
// The translation key of the kind's primary button.
QString primaryLabelKey(int kind);
}  // namespace BaseDialogType
