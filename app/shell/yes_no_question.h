#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Asks `message` in the standard yes/no dialog with a cancel button, in front
// of whatever the root navigator shows: true for yes, false for no, none for
// cancel or a dismissal (and when no window is there to ask in).
QCoro::Task<std::optional<bool>> askYesNo(QString message);
