#pragma once
// The library of mark_library.cpp, which leaves a file beside itself as it is
// loaded, copied where a test names it.
#include <filesystem>
#include <string>

namespace kestrin::datafeed::capture_test {

// Copies the mark library to path; answers the file its loading leaves.
inline std::string CopyMarkLibrary(const std::string& path) {
  std::filesystem::copy_file(KESTRIN_MARK_LIBRARY, path, std::filesystem::copy_options::overwrite_existing);
  return path + ".loaded";
}

}  // namespace kestrin::datafeed::capture_test
