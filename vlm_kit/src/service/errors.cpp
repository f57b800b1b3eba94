#include "vlm_kit/src/service/errors.h"

VlmError::VlmError(const QString& message)
    : std::runtime_error(message.toStdString()), _message(message) {}
