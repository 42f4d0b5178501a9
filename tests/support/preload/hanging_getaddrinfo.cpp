// Preloaded into the program by a test: a name lookup of a name under
// "hang.invalid" never answers, as with a name server that has gone silent.
// Every other lookup, and every address literal, goes to the C library.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace {

bool Hangs(const char* node) {
  static const char kSuffix[] = ".hang.invalid";
  if (node == nullptr) return false;
  std::size_t n = std::strlen(node);
  return n >= sizeof kSuffix - 1 && std::strcmp(node + n - (sizeof kSuffix - 1), kSuffix) == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  bool numericOnly = hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0;
  if (!numericOnly && Hangs(node)) {
    for (;;) ::pause();
  }
  return real(node, service, hints, res);
}
