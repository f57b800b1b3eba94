/*
 * Turns a caught exception of whatever kind into text that a person can read.
 */
#include "vlm_kit/src/service/errors.h"

#include "vlm_kit/src/service/vlm_service_exception.h"

VlmError::VlmError(const QString& message)
    : std::runtime_error(message.toStdString()), _message(message) {}

QString errorMessageOf(const std::exception_ptr& error, const QString& fallback) {
    // The `std::exception` handler must stay below the two above it: both of those types derive
    // from it and would be caught there first.
    try {
        std::rethrow_exception(error);
    } catch (const VlmServiceException& e) {
        return e.message();
    } catch (const VlmError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}
