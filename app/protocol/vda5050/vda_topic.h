#pragma once

#include <QStringList>
#include <QStringView>

// The eight topic words of VDA 5050, in their fixed order.
class VdaTopic {
public:
    // "order", "instantActions", "state", "visualization", "connection",
    // "factsheet", "zoneSet", "responses".
    static const QStringList& words();
    // True for "zoneSet" and "responses", the kinds version 2 does not have.
    static bool isV3Only(QStringView word);
};
