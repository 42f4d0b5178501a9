/*
 * Loads database client libraries with dlopen and finds their entry points. Load keeps each
 * library in a process-wide map under a mutex, so a name loaded before answers the same object; a
 * failed load adds no entry and is tried again on the next call. Symbol turns a missing entry
 * point into EDbError.
 */
#include "platform/db_driver.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace kestrin::platform {

TDbLibrary& TDbLibrary::Load(const std::string& fileName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TDbLibrary>> loaded;
  std::lock_guard lock(mutex);
  auto found = loaded.find(fileName);
  if (found != loaded.end()) return *found->second;
  void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw EDbError("Unable to load client library " + fileName + ": " + (reason != nullptr ? reason : "not found"));
  }
  auto& library = loaded[fileName];
  library = std::make_unique<TDbLibrary>(fileName, handle);
  return *library;
}

void* TDbLibrary::Symbol(const char* name) const {
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr) throw EDbError("Client library " + fileName_ + " has no entry point " + name);
  return symbol;
}

}  // namespace kestrin::platform
