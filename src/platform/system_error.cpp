#include "platform/system_error.h"

#include <cstring>

namespace kestrin::platform {

std::string SystemErrorMessage(int code) {
  char buffer[256];
  return ::strerror_r(code, buffer, sizeof buffer);  // the GNU form: the message, in buffer or static
}

}  // namespace kestrin::platform
