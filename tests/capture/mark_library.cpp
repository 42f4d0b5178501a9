// A library that leaves a mark as it is loaded: a file beside it, named after
// it with ".loaded" added. The capture tests show with it that no connection
// text makes the service load a library of the text's choosing.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

const int kHere = 0;

__attribute__((constructor)) void LeaveMark() {
  Dl_info info{};
  if (::dladdr(&kHere, &info) == 0 || info.dli_fname == nullptr) return;
  std::ofstream(std::string(info.dli_fname) + ".loaded", std::ios::app) << "loaded\n";
}

}  // namespace
