#pragma once
// Builds expected wire bytes by hand, value by value, independently of the
// encoder under test: little-endian fixed widths and short tagged strings.
#include <cstdint>
#include <cstring>
#include <string>

namespace kestrin::testing {

class WireBytes {
 public:
  WireBytes& Byte(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  WireBytes& Bool(bool v) { return Byte(v ? 1 : 0); }
  WireBytes& Word(uint16_t v) { return Le(v, 2); }
  WireBytes& Int(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
  WireBytes& Int64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
  WireBytes& Double(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return Le(bits, 8);
  }
  // A string of up to 127 bytes: tag 2, one length byte, the bytes.
  WireBytes& Str(const std::string& s) {
    Byte(2).Byte(static_cast<uint8_t>(s.size()));
    return Raw(s);
  }
  WireBytes& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  const std::string& str() const { return bytes_; }
  operator std::string() const { return bytes_; }

 private:
  WireBytes& Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

}  // namespace kestrin::testing
