#pragma once

#include "app/common/utils/json_qt.h"

#include <QByteArray>
#include <variant>

// What a profile is given of a payload: the decoded JSON value, or the bytes
// when the payload is not JSON (a binary protocol decodes them itself).
using ProtocolData = std::variant<ordered_json, QByteArray>;
