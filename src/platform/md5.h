#pragma once
// MD5 digests of whole streams, as the data feed compares and sends them.
#include <string>

#include "platform/stream.h"

namespace kestrin::platform {

// The MD5 digest of the whole stream (rewound first; left at its end) as 32
// upper-case hexadecimal digits.
std::string StreamMD5Hex(TStream& stream);

}  // namespace kestrin::platform
