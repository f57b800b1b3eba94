/*
 * Keeps a UTF-8 copy, so the pointer from `what()` lives as long as the exception.
 */
#include "vlm_kit/src/service/vlm_service_exception.h"

VlmServiceException::VlmServiceException(QString message, ServiceError code)
    : _message(std::move(message)), _code(code), _utf8(_message.toStdString()) {}
