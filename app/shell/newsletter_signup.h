#pragma once

#include "app/common/utils/json_qt.h"

#include <QString>

// What a newsletter sign-up sends to the maker's sign-up endpoint. It holds
// personal data: it is sent, never logged.
struct NewsletterSignup {
    QString firstname;
    QString lastname;
    QString companyName;
    QString emailAddress;
    bool privacyAccepted = false;

    // Exactly "firstname", "lastname", "companyName", "emailAddress" (texts,
    // empty rather than null) and "privacyAccepted" (a boolean), in this order.
    ordered_json toJson() const;

    bool operator==(const NewsletterSignup&) const = default;
};
