/*
 * Builds the sign-up's JSON object key by key; ordered_json keeps the order of the assignments
 * below.
 */
#include "app/shell/newsletter_signup.h"

ordered_json NewsletterSignup::toJson() const {
    ordered_json json = ordered_json::object();
    json["firstname"] = firstname;
    json["lastname"] = lastname;
    json["companyName"] = companyName;
    json["emailAddress"] = emailAddress;
    json["privacyAccepted"] = privacyAccepted;
    return json;
}
