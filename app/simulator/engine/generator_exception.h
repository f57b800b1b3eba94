#pragma once

#include "app/common/utils/enum_names.h"
#include "vlm_kit/src/service/errors.h"

#include <QString>

enum class GeneratorError { imageFolderNotFound, noUsableImages, imageUnreadable, routeTooShort, invalidTemplateField };

inline constexpr EnumNames<GeneratorError, 5> kGeneratorErrorNames({{
    {GeneratorError::imageFolderNotFound, "imageFolderNotFound"},
    {GeneratorError::noUsableImages, "noUsableImages"},
    {GeneratorError::imageUnreadable, "imageUnreadable"},
    {GeneratorError::routeTooShort, "routeTooShort"},
    {GeneratorError::invalidTemplateField, "invalidTemplateField"},
}});

// A generator that cannot be made or cannot make its sample; the callers
// show the message and stop only the run concerned.
class GeneratorException : public VlmError {
public:
    GeneratorException(GeneratorError error, QString detail);

    GeneratorError error;
    QString detail;

    static QString messageOf(GeneratorError error, const QString& detail);
};
