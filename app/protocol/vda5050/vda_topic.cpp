/*
 * Keeps the topic words in one list, built on the first call and shared by reference afterwards;
 * words are matched exactly, case included.
 */
#include "app/protocol/vda5050/vda_topic.h"

const QStringList& VdaTopic::words() {
    static const QStringList list{
        QStringLiteral("order"),      QStringLiteral("instantActions"), QStringLiteral("state"),
        QStringLiteral("visualization"), QStringLiteral("connection"), QStringLiteral("factsheet"),
        QStringLiteral("zoneSet"),    QStringLiteral("responses"),
    };
    return list;
}

bool VdaTopic::isV3Only(QStringView word) { return word == u"zoneSet" || word == u"responses"; }
