#include "clip/src/store/item.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quor::clip {
namespace {

TEST(Base64, EncodesWithCompletion) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"hello world", "aGVsbG8gd29ybGQ="},
  };
  for (const auto& [bytes, b64] : cases) EXPECT_EQ(base64_encode(bytes), b64) << b64;
}

TEST(Base64, PayloadBytesDecodesTolerantlyOrGivesNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QU\nJD\r\n", "ABC"},            // line breaks are ignored
      {" QUJD QUI= ", "ABCAB"},         // so are spaces
      {"QQ==QQ==", "AA"},               // groups after a padded group still decode
      {"Q=Q=", "@"},                    // two '=' anywhere in a group: one byte
      {"QQ=A", std::string("A\0", 2)},  // one "=": two bytes, wherever it stands
      {"", ""},
      {"QQ=", ""},     // not a multiple of 4
      {"QQ\t==", ""},  // a tab counts, and is not in the alphabet
      {"Q!==", ""},
      {"QUJD-_==", ""},  // URL-safe alphabet is not base64 here
  };
  for (const auto& [b64, bytes] : cases)
    EXPECT_EQ(payload_bytes(TargetPayload::binary(b64)), bytes) << b64;
  EXPECT_EQ(payload_bytes(TargetPayload::text("plain")), "plain");
}

TEST(Base64, RoundTripsAnyBytes) {
  std::mt19937 rng(7);
  for (std::size_t len = 0; len < 70; ++len) {
    std::string bytes(len, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string b64 = base64_encode(bytes);
    EXPECT_EQ(b64.size(), (len + 2) / 3 * 4);
    EXPECT_EQ(payload_bytes(TargetPayload::binary(b64)), bytes) << len;
  }
}

TEST(PayloadSize, TextBytesOrThreeQuartersOfBase64) {
  EXPECT_EQ(payload_size(TargetPayload::text("h\xc3\xa9")), 3u);
  EXPECT_EQ(payload_size(TargetPayload::binary("QQ==")), 3u);  // '=' counted
  EXPECT_EQ(payload_size(TargetPayload::binary("QUJDQQ=")), 3u);
}

}  // namespace
}  // namespace quor::clip
