#pragma once

#include "vlm_kit/src/service/errors.h"

// A change asked of a recording file that cannot be changed.
class ReadOnlyError : public VlmError {
public:
    using VlmError::VlmError;
};
