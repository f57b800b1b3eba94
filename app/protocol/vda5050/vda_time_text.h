#pragma once

#include "app/common/utils/date_time.h"
#include "app/model/protocol/vda_version.h"

#include <optional>
#include <string>
#include <string_view>

// The time texts of VDA 5050 messages, read to the microsecond.
class VdaTimeText {
public:
    // An ISO 8601 date with an optional time and zone, in UTC:
    //   [+-]YYYY[YY][-]MM[-]DD
    //   then optionally "T" or " " and hh[[:]mm[[:]ss[(.|,)fraction]]]
    //   then, after a time only, optionally [" "]("Z"|"z"|(+|-)hh[[:]mm]).
    // A text without a zone is local time. Fraction digits beyond the
    // microsecond are dropped. None for any other text, for a field out of
    // range (month 13, 24:00, a leap second 60) and for a date that a 64-bit
    // count of microseconds cannot hold.
    static std::optional<DateTime> parse(std::string_view text);

    // "2024-03-05T07:08:09.987Z" for version 3 (milliseconds) and
    // "2024-03-05T07:08:09.98Z" for version 2 (hundredths); microseconds are
    // dropped, never rounded.
    static std::string format(const DateTime& time, VdaVersion version);
};
