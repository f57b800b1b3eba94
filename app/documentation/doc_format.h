#pragma once

// Labels of the documentation's values as the screens and the engine's
// messages write them.

#include "app/documentation/model/topic_description.h"

#include <QString>

class DocFormat {
public:
    // "null" for nullValue, otherwise the type's name ("object", "integer", …).
    static QString schemaType(SchemaType type);
};
