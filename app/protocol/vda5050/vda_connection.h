/*
 * Adds one free-text state word to the shared header and leftover keys; equality compares all of
 * them.
 */
#pragma once

#include "app/protocol/vda5050/vda_message.h"

// Topic "connection".
class VdaConnection : public VdaMessage {
public:
    VdaConnection() = default;
    explicit VdaConnection(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("connection"); }

    QString connectionState;

    bool operator==(const VdaConnection&) const = default;
};
