#pragma once

#include "app/common/utils/date_time.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A vertex of a zone or a control point of a trajectory.
struct VdaPoint {
    double x = 0;
    double y = 0;

    bool operator==(const VdaPoint&) const = default;
};

// A point of an intermediate path with its expected arrival.
struct VdaPathPoint {
    double x = 0;
    double y = 0;
    std::optional<double> theta;
    DateTime eta;

    bool operator==(const VdaPathPoint&) const = default;
};

// The path a robot plans (version 3): written as a trajectory of degree 1.
struct VdaPlannedPath {
    std::vector<VdaPoint> controlPoints;
    QStringList traversedNodes;

    bool operator==(const VdaPlannedPath&) const = default;
};

// The path a robot follows until its next node (version 3).
struct VdaIntermediatePath {
    std::vector<VdaPathPoint> polyline;

    bool operator==(const VdaIntermediatePath&) const = default;
};
