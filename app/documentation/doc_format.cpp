#include "app/documentation/doc_format.h"

QString DocFormat::schemaType(SchemaType type) {
    if (type == SchemaType::nullValue) return QStringLiteral("null");
    return kSchemaTypeNames.name(type);
}
