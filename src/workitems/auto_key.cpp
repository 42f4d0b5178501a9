/*
 * Hands out temporary keys from two process-wide negative counters, both guarded by one mutex, and
 * builds random version-4 GUID texts.
 */
#include "workitems/auto_key.h"

#include <array>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>

namespace kestrin::workitems {
namespace {

std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}
int32_t keyCounter = -50;
int16_t smallKeyCounter = -50;

}  // namespace

int32_t NextTempKey() {
  std::lock_guard lock(KeyMutex());
  // The wrap test runs before the decrement, so the counter never goes past the type's minimum; at
  // the minimum the next key is -51 again.
  if (keyCounter == std::numeric_limits<int32_t>::min()) keyCounter = -50;
  return --keyCounter;
}

int16_t NextTempSmallKey() {
  std::lock_guard lock(KeyMutex());
  if (smallKeyCounter == std::numeric_limits<int16_t>::min()) smallKeyCounter = -50;
  return --smallKeyCounter;
}

void ResetTempKeys(int32_t counter, int16_t smallCounter) {
  std::lock_guard lock(KeyMutex());
  keyCounter = counter;
  smallKeyCounter = smallCounter;
}

std::string NewGUIDString() {
  // A version-4 GUID from the system's random source, as the OS would make one.
  static std::mutex mutex;
  static std::random_device device;
  std::array<uint8_t, 16> b{};
  {
    std::lock_guard lock(mutex);
    // Each random_device call fills four bytes, lowest byte first, so four calls cover all 16.
    for (std::size_t i = 0; i < b.size(); i += 4) {
      uint32_t r = device();
      for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
  }
  // Sets the version nibble to 4 in byte 6 and the variant bits to 10 in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 37 is 32 hex digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace kestrin::workitems
