#pragma once

#include "app/model/recording/recorder_filter.h"

// An include filter that a wider include filter of the same list makes
// needless: subscribing it would bring no topic the wider one does not.
struct CoveredFilter {
    RecorderFilter filter;
    RecorderFilter coveredBy;

    bool operator==(const CoveredFilter&) const = default;
};
