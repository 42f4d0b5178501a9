#pragma once
// The folder of the running program: where its settings file and its default
// log folder live. Tests point it at a folder of their own.
#include <string>

namespace kestrin::platform {

// The program's folder with a trailing "/": the folder of the executable
// (/proc/self/exe), or the folder set by SetProgramFolder.
std::string ProgramFolder();

// Makes ProgramFolder answer folder (a trailing "/" is added when missing);
// an empty folder goes back to the executable's folder.
void SetProgramFolder(const std::string& folder);

// Sets the program folder for the life of the object, then restores the one before.
class TScopedProgramFolder {
 public:
  explicit TScopedProgramFolder(const std::string& folder);
  ~TScopedProgramFolder();
  TScopedProgramFolder(const TScopedProgramFolder&) = delete;
  TScopedProgramFolder& operator=(const TScopedProgramFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace kestrin::platform
