#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
#include "app/protocol/vda5050/vda_message.h"
#include "app/model/protocol/vda_version.h"

#include <QString>

// Turns a message of the model into the JSON object of one version: its
// keys in a fixed order, optional keys left out when unset, the version 2
// names of the keys and values version 3 changed, and the version's time
// text. It checks nothing: it writes what the message holds.
class Vda5050Writer {
public:
    constexpr explicit Vda5050Writer(VdaVersion v) : version(v) {}

    VdaVersion version;

    ordered_json toJson(const VdaMessage& message) const;
    // The time in UTC with milliseconds (version 3) or hundredths (version 2).
    QString timestamp(const DateTime& time) const;
};
