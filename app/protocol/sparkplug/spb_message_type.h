#pragma once

#include <QString>
#include <QStringView>

// The tests on a Sparkplug B message type (the verb of a topic).
class SpbMessageType {
public:
    // "NBIRTH" or "DBIRTH".
    static bool isBirth(QStringView type);
    // "NDEATH" or "DDEATH".
    static bool isDeath(QStringView type);
    // "NCMD" or "DCMD".
    static bool isCommand(QStringView type);
    // The birth that defines a message's metrics: "DBIRTH" for the four
    // device verbs, "NBIRTH" for everything else.
    static QString birthOf(QStringView type);

    // The verbs, each family in its order.
    static bool isNodeVerb(QStringView type);    // NBIRTH, NDEATH, NDATA, NCMD
    static bool isDeviceVerb(QStringView type);  // DBIRTH, DDEATH, DDATA, DCMD
};
