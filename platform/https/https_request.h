#pragma once
// One HTTPS GET whose answer is not needed (a registration call), and the
// percent-encoding of query values. Only https:// addresses are requested,
// with the peer's certificate and host name verified.
#include <string>
#include <string_view>

#include "base/status.h"

namespace dvr {

// RFC 3986 percent-encoding: everything but A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string PercentEncode(std::string_view value);

// Requests `url` and discards the answer. The URL may hold secrets: it never
// appears in the returned message.
Status HttpsGet(const std::string& url, long timeout_seconds);

}  // namespace dvr
