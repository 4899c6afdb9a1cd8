#include "standard_codec.h"

#include <cstring>

namespace orvel::codec {
namespace {

enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

constexpr int kMaxDepth = 64;

class Writer {
 public:
  std::vector<uint8_t> bytes;

  void byte(uint8_t b) { bytes.push_back(b); }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  template <typename T> void little(T v) {
    for (size_t i = 0; i < sizeof(T); ++i) byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  void size(size_t n) {
    if (n < 254) {
      byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      little<uint16_t>(static_cast<uint16_t>(n));
    } else {
      byte(255);
      little<uint32_t>(static_cast<uint32_t>(n));
    }
  }
  void align(size_t a) {
    while (bytes.size() % a != 0) byte(0);
  }
  void value(const EncodableValue& v) {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            byte(kNull);
          } else if constexpr (std::is_same_v<T, bool>) {
            byte(x ? kTrue : kFalse);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            if (x >= INT32_MIN && x <= INT32_MAX) {
              byte(kInt32);
              little<uint32_t>(static_cast<uint32_t>(static_cast<int32_t>(x)));
            } else {
              byte(kInt64);
              little<uint64_t>(static_cast<uint64_t>(x));
            }
          } else if constexpr (std::is_same_v<T, double>) {
            byte(kFloat64);
            align(8);
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            little<uint64_t>(bits);
          } else if constexpr (std::is_same_v<T, std::string>) {
            byte(kString);
            size(x.size());
            raw(x.data(), x.size());
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            byte(kList);
            size(x.size());
            for (const auto& item : x) value(item);
          } else if constexpr (std::is_same_v<T, EncodableMap>) {
            byte(kMap);
            size(x.size());
            for (const auto& [k, item] : x) {
              value(k);
              value(item);
            }
          }
        },
        v.value);
  }
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool atEnd() const { return m_pos == m_size; }
  bool byte(uint8_t& out) {
    if (m_pos >= m_size) return false;
    out = m_data[m_pos++];
    return true;
  }
  template <typename T> bool little(T& out) {
    if (m_size - m_pos < sizeof(T)) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += sizeof(T);
    out = static_cast<T>(v);
    return true;
  }
  bool size(size_t& out) {
    uint8_t b;
    if (!byte(b)) return false;
    if (b < 254) {
      out = b;
      return true;
    }
    if (b == 254) {
      uint16_t v;
      if (!little(v)) return false;
      out = v;
      return true;
    }
    uint32_t v;
    if (!little(v)) return false;
    out = v;
    return true;
  }
  bool align(size_t a) {
    size_t pad = (a - m_pos % a) % a;
    if (m_size - m_pos < pad) return false;
    m_pos += pad;
    return true;
  }
  bool value(EncodableValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    uint8_t type;
    if (!byte(type)) return false;
    switch (type) {
      case kNull: out = EncodableValue(); return true;
      case kTrue: out = EncodableValue(true); return true;
      case kFalse: out = EncodableValue(false); return true;
      case kInt32: {
        uint32_t v;
        if (!little(v)) return false;
        out = EncodableValue(int64_t{static_cast<int32_t>(v)});
        return true;
      }
      case kInt64: {
        uint64_t v;
        if (!little(v)) return false;
        out = EncodableValue(static_cast<int64_t>(v));
        return true;
      }
      case kFloat64: {
        uint64_t bits;
        if (!align(8) || !little(bits)) return false;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        out = EncodableValue(d);
        return true;
      }
      case kString: {
        size_t n;
        if (!size(n) || m_size - m_pos < n) return false;
        out = EncodableValue(std::string(reinterpret_cast<const char*>(m_data + m_pos), n));
        m_pos += n;
        return true;
      }
      case kList: {
        size_t n;
        // Every element takes at least one byte: a count beyond the rest is a lie.
        if (!size(n) || n > m_size - m_pos) return false;
        EncodableList list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue item;
          if (!value(item, depth + 1)) return false;
          list.push_back(std::move(item));
        }
        out = EncodableValue(std::move(list));
        return true;
      }
      case kMap: {
        size_t n;
        if (!size(n) || n > (m_size - m_pos) / 2) return false;
        EncodableMap map;
        map.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue k, v;
          if (!value(k, depth + 1) || !value(v, depth + 1)) return false;
          map.emplace_back(std::move(k), std::move(v));
        }
        out = EncodableValue(std::move(map));
        return true;
      }
      default: return false;
    }
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace

const EncodableValue* EncodableValue::find(const std::string& key) const {
  if (!is<EncodableMap>()) return nullptr;
  for (const auto& [k, v] : get<EncodableMap>()) {
    if (k.is<std::string>() && k.get<std::string>() == key) return &v;
  }
  return nullptr;
}

std::vector<uint8_t> encodeValue(const EncodableValue& value) {
  Writer w;
  w.value(value);
  return std::move(w.bytes);
}

std::optional<EncodableValue> decodeValue(const uint8_t* data, size_t size) {
  if (data == nullptr && size != 0) return std::nullopt;
  Reader r(data, size);
  EncodableValue v;
  if (!r.value(v, 0) || !r.atEnd()) return std::nullopt;
  return v;
}

std::vector<uint8_t> encodeMethodCall(const MethodCall& call) {
  Writer w;
  w.value(EncodableValue(call.method));
  w.value(call.arguments);
  return std::move(w.bytes);
}

std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  Reader r(data, size);
  EncodableValue method, arguments;
  if (!r.value(method, 0) || !method.is<std::string>()) return std::nullopt;
  if (!r.value(arguments, 0) || !r.atEnd()) return std::nullopt;
  return MethodCall{method.get<std::string>(), std::move(arguments)};
}

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value) {
  Writer w;
  w.byte(0);
  w.value(value);
  return std::move(w.bytes);
}

std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details) {
  Writer w;
  w.byte(1);
  w.value(EncodableValue(code));
  w.value(message.empty() ? EncodableValue() : EncodableValue(message));
  w.value(details);
  return std::move(w.bytes);
}

std::optional<MethodResult> decodeEnvelope(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  Reader r(data, size);
  uint8_t kind;
  if (!r.byte(kind)) return std::nullopt;
  MethodResult result;
  if (kind == 0) {
    if (!r.value(result.value, 0) || !r.atEnd()) return std::nullopt;
    return result;
  }
  if (kind != 1) return std::nullopt;
  result.success = false;
  EncodableValue code, message;
  if (!r.value(code, 0) || !code.is<std::string>()) return std::nullopt;
  if (!r.value(message, 0) || !(message.isNull() || message.is<std::string>())) return std::nullopt;
  if (!r.value(result.errorDetails, 0) || !r.atEnd()) return std::nullopt;
  result.errorCode = code.get<std::string>();
  if (message.is<std::string>()) result.errorMessage = message.get<std::string>();
  return result;
}

}  // namespace orvel::codec
