#pragma once
// Temporary keys for rows not yet stored by the server (negative, counting
// down from -51, shared by all threads) and GUID texts.
#include <cstdint>
#include <string>

namespace kestrin::workitems {

// The next temporary 32-bit key: -51, -52, ... down to -2147483648, then -51 again.
int32_t NextTempKey();
// The same with a 16-bit counter: -51 down to -32768, then -51 again.
int16_t NextTempSmallKey();
// Sets both counters (the next keys are one below); for tests.
void ResetTempKeys(int32_t counter = -50, int16_t smallCounter = -50);

// A new random GUID as 36 lower-case characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string NewGUIDString();

}  // namespace kestrin::workitems
