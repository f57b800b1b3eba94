#pragma once

#include "app/protocol/vda5050/vda_message.h"

#include <QStringList>
#include <vector>

// An action a robot offers, with where it may be used.
struct VdaFactsheetAction {
    QString actionType;
    QStringList actionScopes;
    bool pauseAllowed = false;   // version 3 only
    bool cancelAllowed = false;  // version 3 only

    bool operator==(const VdaFactsheetAction&) const = default;
};

// Topic "factsheet", held flat; the JSON form nests the fields in the
// sections "typeSpecification", "physicalParameters", "protocolLimits" and
// "protocolFeatures". The "agvGeometry", "loadSpecification" and
// configuration sections stay in `otherFields`.
class VdaFactsheet : public VdaMessage {
public:
    VdaFactsheet() = default;
    explicit VdaFactsheet(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("factsheet"); }

    QString seriesName;
    std::optional<QString> seriesDescription;
    QString kinematics;
    QString robotClass;
    double maximumLoadMass = 0;
    QStringList localizationTypes;
    QStringList navigationTypes;
    double minimumSpeed = 0;
    double maximumSpeed = 0;
    double maximumAcceleration = 0;
    double maximumDeceleration = 0;
    double minimumHeight = 0;
    double maximumHeight = 0;
    double width = 0;
    double length = 0;
    double minimumOrderInterval = 0;
    double minimumStateInterval = 0;
    std::vector<VdaFactsheetAction> actions;

    bool operator==(const VdaFactsheet&) const = default;
};
