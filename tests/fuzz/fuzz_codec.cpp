// The host channel's standard codec: any bytes decode (as a value, a method
// call or a result envelope) or are refused without a crash, and whatever
// decodes encodes and decodes again to the same thing (doubles compared by
// their bits, so NaN payloads count too).
#include <cstring>
#include <variant>

#include "fuzz_check.h"
#include "standard_codec.h"

namespace codec = orvel::codec;

namespace {

bool same(const codec::EncodableValue& a, const codec::EncodableValue& b);

bool same(const codec::EncodableList& a, const codec::EncodableList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

bool same(const codec::EncodableMap& a, const codec::EncodableMap& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i].first, b[i].first) || !same(a[i].second, b[i].second)) return false;
  }
  return true;
}

bool same(const codec::EncodableValue& a, const codec::EncodableValue& b) {
  if (a.value.index() != b.value.index()) return false;
  if (a.is<double>()) return std::memcmp(&a.get<double>(), &b.get<double>(), sizeof(double)) == 0;
  if (a.is<codec::EncodableList>()) return same(a.get<codec::EncodableList>(), b.get<codec::EncodableList>());
  if (a.is<codec::EncodableMap>()) return same(a.get<codec::EncodableMap>(), b.get<codec::EncodableMap>());
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto value = codec::decodeValue(data, size)) {
    const auto bytes = codec::encodeValue(*value);
    const auto again = codec::decodeValue(bytes.data(), bytes.size());
    FUZZ_CHECK(again && same(*again, *value));
  }
  if (const auto call = codec::decodeMethodCall(data, size)) {
    const auto bytes = codec::encodeMethodCall(*call);
    const auto again = codec::decodeMethodCall(bytes.data(), bytes.size());
    FUZZ_CHECK(again && again->method == call->method && same(again->arguments, call->arguments));
  }
  if (const auto result = codec::decodeEnvelope(data, size)) {
    const auto bytes = result->success
                           ? codec::encodeSuccessEnvelope(result->value)
                           : codec::encodeErrorEnvelope(result->errorCode, result->errorMessage, result->errorDetails);
    const auto again = codec::decodeEnvelope(bytes.data(), bytes.size());
    FUZZ_CHECK(again && again->success == result->success && same(again->value, result->value) &&
               again->errorCode == result->errorCode && again->errorMessage == result->errorMessage &&
               same(again->errorDetails, result->errorDetails));
  }
  return 0;
}
