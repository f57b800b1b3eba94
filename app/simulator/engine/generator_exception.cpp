/*
 * Builds the readable message for a generator failure from its error code and detail, and keeps
 * both for callers that need to tell the cases apart.
 */
#include "app/simulator/engine/generator_exception.h"

// The base class is initialised first, so messageOf reads `detail_` before the move into `detail`
// empties it.
GeneratorException::GeneratorException(GeneratorError error_, QString detail_)
    : VlmError(messageOf(error_, detail_)), error(error_), detail(std::move(detail_)) {}

QString GeneratorException::messageOf(GeneratorError error, const QString& detail) {
    switch (error) {
    case GeneratorError::imageFolderNotFound: return QStringLiteral("Image folder not found: ") + detail;
    case GeneratorError::noUsableImages: return QStringLiteral("No usable images in ") + detail;
    case GeneratorError::imageUnreadable: return QStringLiteral("Cannot read image ") + detail;
    case GeneratorError::routeTooShort: return QStringLiteral("A GPS route needs at least 2 waypoints");
    case GeneratorError::invalidTemplateField: return QStringLiteral("Template field ") + detail + QStringLiteral(" cannot use this generator");
    }
    // Reached only for a value outside the enumerators, which yields the bare detail.
    return detail;
}
