#pragma once
// Folders that the application server names the Windows way ("C:\Bookings",
// "\\host\share\IUR") and the local folders they stand for, as the [Paths]
// section of "kestrin.ini" maps them ("C:=/srv/agency/c").
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin::platform {
class TIniFile;
}

namespace kestrin::datafeed {

// A server path that cannot be turned into a local one.
class EServerPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TServerPathMap {
 public:
  // The section of "kestrin.ini" that holds the mapping.
  static constexpr std::string_view kSection = "Paths";

  // Maps a drive ("C:") or a share ("\\host\share", either slash) to a local
  // folder; drive letters and host and share names ignore letter case. A key
  // of another form raises EServerPathError.
  void Add(std::string_view key, std::string_view folder);
  // The mapping of every key of the [Paths] section; a bad key raises
  // EServerPathError naming it.
  static TServerPathMap FromIni(const platform::TIniFile& ini);
  bool Empty() const { return drives_.empty() && shares_.empty(); }

  // The local form of a server path: a path without drive or share (a Linux
  // path) is returned unchanged; otherwise the drive or share is replaced by
  // its folder and every "\" becomes "/". Raises EServerPathError when the
  // drive or share has no folder, when the rest climbs out of it (".."), and
  // for a relative path. An empty path stays empty.
  std::string ToLocalPath(std::string_view serverPath) const;
  // ToLocalPath of each ";"-separated item (trimmed; empty items dropped),
  // joined again by ";".
  std::string ToLocalPathList(std::string_view serverPaths) const;

 private:
  std::map<char, std::string> drives_;         // upper-case letter -> folder
  std::map<std::string, std::string> shares_;  // "host\share" upper case -> folder
};

}  // namespace kestrin::datafeed
