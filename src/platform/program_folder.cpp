#include "platform/program_folder.h"

#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace kestrin::platform {

namespace {

std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}

std::string& OverrideFolder() {
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw std::runtime_error("Cannot find the program's file (/proc/self/exe)");
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      return path.substr(0, path.rfind('/') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard lock(FolderMutex());
    if (!OverrideFolder().empty()) return OverrideFolder();
  }
  static const std::string exeFolder = ExecutableFolder();
  return exeFolder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard lock(FolderMutex());
  OverrideFolder() = WithSlash(folder);
}

TScopedProgramFolder::TScopedProgramFolder(const std::string& folder) {
  {
    std::lock_guard lock(FolderMutex());
    previous_ = OverrideFolder();
  }
  SetProgramFolder(folder);
}

TScopedProgramFolder::~TScopedProgramFolder() { SetProgramFolder(previous_); }

}  // namespace kestrin::platform
