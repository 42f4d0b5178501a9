#pragma once
// Writing to a raw file descriptor.
#include <cstddef>

namespace kestrin::platform {

// Writes all size bytes of data to fd, writing again after a partial write or
// an interruption; false, with errno telling why, when a write fails. Safe to
// call from a signal handler.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace kestrin::platform
