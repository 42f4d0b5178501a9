#pragma once
// The text of system error numbers.
#include <string>

namespace kestrin::platform {

// The system's message for an error number ("No such file or directory");
// safe from any thread.
std::string SystemErrorMessage(int code);

}  // namespace kestrin::platform
