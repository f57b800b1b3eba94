#pragma once

// What the schema field dialog gives back: the field's path in the payload
// schema, its node (without children: the node it replaces keeps its own),
// and whether the object that holds it requires it. Screens hand it on as
// an opaque value and read `path` and `required`.

#include "app/model/documentation/topic_description.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class SchemaFieldResult {
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(bool required MEMBER required)

public:
    QString path;
    SchemaNode node;
    bool required = false;
};

// Schemas travel through the screens as values of their own.
Q_DECLARE_METATYPE(SchemaNode)
Q_DECLARE_METATYPE(SchemaFieldResult)
