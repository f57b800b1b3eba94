#pragma once

#include <QMetaType>
#include <QString>

// A failure of the recorder that the screens show and the command line prints.
struct RecorderErrorEventArgs {
    QString message;
};
Q_DECLARE_METATYPE(RecorderErrorEventArgs)
