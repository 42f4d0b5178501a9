/*
 * ProgramFolder answers the override folder when one is set, read under a mutex, and otherwise the
 * executable's folder, found once and kept. SetProgramFolder replaces the override, and an empty
 * override means none. TScopedProgramFolder saves the override in force and puts it back when
 * destroyed, so scopes nest.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/file_system.h"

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
  // An empty folder stays empty, which ProgramFolder takes as no override.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ExecutableFolder() {
  const std::string path = RunningProgramFile();
  // "/opt/k/bin/app" gives "/opt/k/bin/"; a path without "/" gives "", since npos + 1 wraps to 0.
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard lock(FolderMutex());
    if (!OverrideFolder().empty()) return OverrideFolder();
  }
  // Computed on the first call that finds no override, then kept for the life of the process.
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
    // The saved value may be empty, so the destructor then clears the override and goes back to
    // the executable's folder.
    previous_ = OverrideFolder();
  }
  SetProgramFolder(folder);
}

TScopedProgramFolder::~TScopedProgramFolder() { SetProgramFolder(previous_); }

}  // namespace kestrin::platform
