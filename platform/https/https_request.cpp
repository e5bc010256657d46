/*
 * Encodes query values and sends a GET over HTTPS through libcurl, keeping only success or
 * failure. HttpsGet blocks until the transfer ends or times out, and turns transport errors and
 * HTTP statuses from 400 up into an error Status.
 */
#include "https/https_request.h"

#include <curl/curl.h>

#include <mutex>

namespace dvr {

std::string PercentEncode(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      // c is unsigned, so the shift gives 0 to 15: 0xC3 becomes C and 3.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {
// Returning less than the full size would make libcurl report a write error and end the transfer.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }
}  // namespace

Status HttpsGet(const std::string& url, long timeout_seconds) {
  if (url.rfind("https://", 0) != 0) return Status::Error("only https addresses are requested");
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return Status::Error("cannot start the request");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so the scheme is limited for them as well; the prefix test above sees
  // only the first address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return Status::Error(std::string("request failed: ") + curl_easy_strerror(rc));
  if (status >= 400) return Status::Error("request refused with HTTP status " + std::to_string(status));
  return Status::Ok();
}

}  // namespace dvr
