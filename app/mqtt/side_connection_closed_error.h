#pragma once

#include "vlm_kit/src/service/errors.h"

// The side connection was closed while its first connect ran; owners treat
// it as a quiet end and recognise it by its type.
class SideConnectionClosedError : public StateError {
public:
    SideConnectionClosedError() : StateError(QStringLiteral("The connection was closed while connecting")) {}
};
