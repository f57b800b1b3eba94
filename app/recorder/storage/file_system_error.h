#pragma once

#include "vlm_kit/src/service/errors.h"

// An operation of the file system that failed; the message names the file
// and says what the system reported.
class FileSystemError : public VlmError {
public:
    using VlmError::VlmError;
};
