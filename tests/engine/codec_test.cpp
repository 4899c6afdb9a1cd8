#include <gtest/gtest.h>

#include "standard_codec.h"

using namespace orvel::codec;

namespace {

struct RoundTripCase {
  const char* name;
  EncodableValue value;
};

EncodableValue nested() {
  EncodableMap inner{{EncodableValue("k"), EncodableValue(EncodableList{1, 2.5, "x", nullptr})}};
  return EncodableValue(EncodableMap{{EncodableValue("inner"), EncodableValue(inner)},
                                     {EncodableValue(7), EncodableValue(false)}});
}

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncoded) {
  const auto bytes = encodeValue(GetParam().value);
  const auto decoded = decodeValue(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CodecRoundTrip,
    ::testing::Values(RoundTripCase{"null", EncodableValue()}, RoundTripCase{"true", true},
                      RoundTripCase{"false", false}, RoundTripCase{"int32", -42},
                      RoundTripCase{"int32Max", int64_t{INT32_MAX}},
                      RoundTripCase{"int64", int64_t{1} << 40},
                      RoundTripCase{"int64Min", int64_t{INT64_MIN}},
                      RoundTripCase{"double", 3.25},
                      RoundTripCase{"persian", "سلام دنیا"},
                      RoundTripCase{"size253", std::string(253, 'a')},
                      RoundTripCase{"size254", std::string(254, 'a')},
                      RoundTripCase{"size65535", std::string(65535, 'b')},
                      RoundTripCase{"size65536", std::string(65536, 'c')},
                      RoundTripCase{"emptyList", EncodableList{}},
                      RoundTripCase{"nested", nested()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, WireFormatOfScalarsAndSizes) {
  EXPECT_EQ(encodeValue(EncodableValue()), (std::vector<uint8_t>{0}));
  EXPECT_EQ(encodeValue(true), (std::vector<uint8_t>{1}));
  EXPECT_EQ(encodeValue(false), (std::vector<uint8_t>{2}));
  EXPECT_EQ(encodeValue(1), (std::vector<uint8_t>{3, 1, 0, 0, 0}));
  EXPECT_EQ(encodeValue("ab"), (std::vector<uint8_t>{7, 2, 'a', 'b'}));
  // A double is aligned to 8 bytes from the start of the message.
  const auto d = encodeValue(EncodableList{1.0});
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d[0], 12);
  EXPECT_EQ(d[2], 6);
  const auto big = encodeValue(std::string(300, 'x'));
  EXPECT_EQ(big[1], 254);
  EXPECT_EQ(big[2] | (big[3] << 8), 300);
}

TEST(Codec, RejectsDamagedInput) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},                          // nothing
      {99},                        // unknown type
      {3, 1, 0},                   // truncated int32
      {7, 5, 'a'},                 // string shorter than its size
      {12, 255, 255, 255, 255, 0}, // list count beyond the message
      {13, 3, 0, 0},               // map with too few entries
      {0, 0},                      // trailing bytes
      {254},                       // size prefix without its size
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(decodeValue(bytes.data(), bytes.size()).has_value()) << bytes.size();
  }
  std::vector<uint8_t> deep(200, 12);  // lists nested past the depth limit
  for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  EXPECT_FALSE(decodeValue(deep.data(), deep.size()).has_value());
}

TEST(Codec, MethodCallsAndEnvelopes) {
  const auto call = encodeMethodCall({"onWindowMinimized", EncodableValue()});
  const auto decoded = decodeMethodCall(call.data(), call.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method, "onWindowMinimized");
  EXPECT_TRUE(decoded->arguments.isNull());

  const std::vector<uint8_t> notAName = {3, 1, 0, 0, 0, 0};
  EXPECT_FALSE(decodeMethodCall(notAName.data(), notAName.size()));

  const auto ok = encodeSuccessEnvelope(true);
  auto result = decodeEnvelope(ok.data(), ok.size());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->value, EncodableValue(true));

  const auto error = encodeErrorEnvelope("unavailable", "no window");
  result = decodeEnvelope(error.data(), error.size());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->errorCode, "unavailable");
  EXPECT_EQ(result->errorMessage, "no window");

  const std::vector<uint8_t> badKind = {2, 0};
  EXPECT_FALSE(decodeEnvelope(badKind.data(), badKind.size()));
}

TEST(Codec, MapFindLooksUpStringKeys) {
  const EncodableValue map(EncodableMap{{EncodableValue("a"), EncodableValue(1)}});
  ASSERT_NE(map.find("a"), nullptr);
  EXPECT_EQ(*map.find("a"), EncodableValue(1));
  EXPECT_EQ(map.find("b"), nullptr);
  EXPECT_EQ(EncodableValue(1).find("a"), nullptr);
}

}  // namespace
