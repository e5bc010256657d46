/*
 * Checks the encoding of query values and that HttpsGet fails without repeating the password in
 * its message, needing no outside server.
 */
#include "https/https_request.h"

#include <gtest/gtest.h>

namespace dvr {
namespace {

TEST(HttpsRequest, QueryValuesArePercentEncoded) {
  EXPECT_EQ(PercentEncode("site-1_a.b~"), "site-1_a.b~");
  EXPECT_EQ(PercentEncode("p&w=d x?#%/+"), "p%26w%3Dd%20x%3F%23%25%2F%2B");
  // One accented letter is two bytes in UTF-8, and each byte is encoded by itself.
  EXPECT_EQ(PercentEncode("\xC3\xA9"), "%C3%A9");
}

TEST(HttpsRequest, PlainAddressesAreRefusedAndSecretsStayOutOfMessages) {
  const Status plain = HttpsGet("http://127.0.0.1:9/service/snd_ip.asp?M_ID=a&M_PWD=secret", 1);
  EXPECT_FALSE(plain.ok());
  const Status down = HttpsGet("https://127.0.0.1:9/service/snd_ip.asp?M_ID=a&M_PWD=secret", 1);
  EXPECT_FALSE(down.ok());
  EXPECT_EQ(down.message().find("secret"), std::string::npos);
  EXPECT_EQ(plain.message().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace dvr
