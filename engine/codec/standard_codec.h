// The method-channel codec shared by the hosts, the engine and the core.
//
// Standard library only (the Windows host builds it without Qt). Values are
// null, booleans, integers, doubles, UTF-8 strings, lists and maps; maps keep
// the order of their entries. Decoding never trusts its input: every read is
// bounds-checked and nesting is limited, so a damaged message yields nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::codec {

struct EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

struct EncodableValue {
  using Variant = std::variant<std::monostate, bool, int64_t, double, std::string, EncodableList,
                               EncodableMap>;
  Variant value;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool v) : value(v) {}
  EncodableValue(int v) : value(int64_t{v}) {}
  EncodableValue(int64_t v) : value(v) {}
  EncodableValue(double v) : value(v) {}
  EncodableValue(const char* v) : value(std::string(v)) {}
  EncodableValue(std::string v) : value(std::move(v)) {}
  EncodableValue(EncodableList v) : value(std::move(v)) {}
  EncodableValue(EncodableMap v) : value(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
  template <typename T> bool is() const { return std::holds_alternative<T>(value); }
  template <typename T> const T& get() const { return std::get<T>(value); }
  // The map entry under a string key, or nullptr.
  const EncodableValue* find(const std::string& key) const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return a.value == b.value;
  }
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// One result envelope: success with a value, or an error with code, message
// and details.
struct MethodResult {
  bool success = true;
  EncodableValue value;  // success only
  std::string errorCode;
  std::string errorMessage;
  EncodableValue errorDetails;
};

std::vector<uint8_t> encodeValue(const EncodableValue& value);
std::optional<EncodableValue> decodeValue(const uint8_t* data, size_t size);

std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size);

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value);
std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details = {});
std::optional<MethodResult> decodeEnvelope(const uint8_t* data, size_t size);

}  // namespace orvel::codec
