/*
 * Sorts topic verbs into births, deaths, commands and the node and device families by exact,
 * case-sensitive comparison, so "nbirth" matches none of them.
 */
#include "app/protocol/sparkplug/spb_message_type.h"

bool SpbMessageType::isBirth(QStringView type) { return type == u"NBIRTH" || type == u"DBIRTH"; }

bool SpbMessageType::isDeath(QStringView type) { return type == u"NDEATH" || type == u"DDEATH"; }

bool SpbMessageType::isCommand(QStringView type) { return type == u"NCMD" || type == u"DCMD"; }

// Unknown or empty text is not rejected but falls through to "NBIRTH".
QString SpbMessageType::birthOf(QStringView type) {
    return isDeviceVerb(type) ? QStringLiteral("DBIRTH") : QStringLiteral("NBIRTH");
}

bool SpbMessageType::isNodeVerb(QStringView type) {
    return type == u"NBIRTH" || type == u"NDEATH" || type == u"NDATA" || type == u"NCMD";
}

bool SpbMessageType::isDeviceVerb(QStringView type) {
    return type == u"DBIRTH" || type == u"DDEATH" || type == u"DDATA" || type == u"DCMD";
}
