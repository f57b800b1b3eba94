/*
 * Reduces a decoded payload to a single JSON value for comparing.
 */
#include "app/common/utils/decoded_payload.h"

#include "app/common/utils/utf8_text.h"

ordered_json DecodedPayload::comparable() const {
    if (isJson && json) return *json;
    return Utf8Text::toValidUtf8(Utf8Text::view(bytes));
}
