/*
 * Translates Windows-style server paths into local Linux paths through a table of drive letters
 * and shares, each mapped to an absolute folder. Add normalizes a key by upper-casing it and
 * turning "/" into "\" and drops the folder's trailing "/"; FromIni feeds it every key of the
 * section. ToLocalPath picks the drive or share from the start of the path, rewrites the rest with
 * single "/" separators, refuses ".." parts and joins the rest to the folder. ToLocalPathList does
 * the same for each ";"-separated item.
 */
#include "datafeed/server_paths.h"

#include "platform/ini_file.h"

namespace kestrin::datafeed {

namespace {

// Upper-casing is ASCII only: bytes outside a to z stay as they are, so keys match regardless of
// case only for ASCII letters.
std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return result;
}

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start of a path.
bool HasDrive(std::string_view path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':'; }

// "\\host\share" at the start of a path (either slash): host and share, and
// where the rest begins; false for any other start.
bool SplitShare(std::string_view path, std::string& key, std::size_t& restStart) {
  // The first two characters must be backslashes, while later separators may be either slash.
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
  std::size_t hostEnd = 2;
  while (hostEnd < path.size() && !IsSlash(path[hostEnd])) ++hostEnd;
  // A host with nothing after it, or an empty host or share name, is not a share. For example,
  // "\\srv\data\IUR" gives the key "SRV\DATA" and a restStart of 10, pointing at "\IUR".
  if (hostEnd == 2 || hostEnd == path.size()) return false;
  std::size_t shareEnd = hostEnd + 1;
  while (shareEnd < path.size() && !IsSlash(path[shareEnd])) ++shareEnd;
  if (shareEnd == hostEnd + 1) return false;
  key = Upper(path.substr(2, hostEnd - 2)) + "\\" + Upper(path.substr(hostEnd + 1, shareEnd - hostEnd - 1));
  restStart = shareEnd;
  return true;
}

// A lone "/" is kept so that the root stays a folder; "/srv/c//" becomes "/srv/c".
std::string WithoutTrailingSlash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

// The rest of a Windows path after its drive or share, with one "/" for each
// run of "\" or "/"; raises when a ".." part would leave the mapped folder.
std::string LocalRest(std::string_view serverPath, std::string_view rest) {
  // An empty rest comes from a path that is only "C:" or "\\host\share", and Join then answers the
  // folder itself.
  if (rest.empty()) return {};
  // Starting from "/" and skipping any separator that follows a "/" collapses runs and gives a
  // leading separator even when the rest had none. For example, "C:Data\x" has the rest "Data\x",
  // which becomes "/Data/x".
  std::string result = "/";
  result.reserve(rest.size() + 1);
  for (char c : rest) {
    const char d = c == '\\' ? '/' : c;
    if (d == '/' && result.back() == '/') continue;
    result += d;
  }
  std::size_t i = 0;
  while (i < result.size()) {
    std::size_t j = result.find('/', i + 1);
    if (j == std::string::npos) j = result.size();
    // Each part between slashes is compared whole, so only an exact ".." raises; "...", "a..b" and
    // "." parts pass as they are.
    if (std::string_view(result).substr(i + 1, j - i - 1) == "..") {
      throw EServerPathError("The server path \"" + std::string(serverPath) +
                             "\" leaves its mapped folder through \"..\"");
    }
    i = j;
  }
  return result;
}

// A mapped folder and the rest of the path; the root folder takes the rest as it is.
std::string Join(const std::string& folder, const std::string& rest) {
  // The root "/" joined with the rest "/x" gives "/x" rather than "//x", and with no rest it stays
  // "/".
  if (folder == "/") return rest.empty() ? folder : rest;
  return folder + rest;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void TServerPathMap::Add(std::string_view key, std::string_view folder) {
  // The folder must be absolute, which also rejects the empty default that FromIni reads for a key
  // with no value.
  if (folder.empty() || folder.front() != '/') {
    throw EServerPathError("The folder of \"" + std::string(key) + "\" in [" + std::string(kSection) +
                           "] is not an absolute Linux path: \"" + std::string(folder) + "\"");
  }
  // A drive is stored under its upper-case letter, so "c:" and "C:" replace each other.
  if (key.size() == 2 && HasDrive(key)) {
    drives_[Upper(key)[0]] = WithoutTrailingSlash(folder);
    return;
  }
  std::string shareKey;
  std::size_t restStart = 0;
  // The key is turned to backslashes so that SplitShare, which needs two leading backslashes,
  // accepts "//host/share". Trailing slashes are stripped down to at least two characters.
  std::string backslashed(key);
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  while (backslashed.size() > 2 && backslashed.back() == '\\') backslashed.pop_back();
  // Only a bare host and share is a key: "\\host\share\sub" leaves restStart short of the end and
  // falls through to the error.
  if (SplitShare(backslashed, shareKey, restStart) && restStart == backslashed.size()) {
    shares_[shareKey] = WithoutTrailingSlash(folder);
    return;
  }
  throw EServerPathError("The key \"" + std::string(key) + "\" in [" + std::string(kSection) +
                         "] is neither a drive (C:) nor a share (\\\\host\\share)");
}

TServerPathMap TServerPathMap::FromIni(const platform::TIniFile& ini) {
  TServerPathMap map;
  // The first bad entry raises out of FromIni, and no partial map is returned.
  for (const std::string& key : ini.ReadSection(kSection)) map.Add(key, ini.ReadString(kSection, key, ""));
  return map;
}

std::string TServerPathMap::ToLocalPath(std::string_view serverPath) const {
  if (HasDrive(serverPath)) {
    // The drive letter is upper-cased before lookup, so "c:\x" finds the entry added as "C:".
    const auto found = drives_.find(Upper(serverPath.substr(0, 1))[0]);
    if (found == drives_.end()) {
      throw EServerPathError("No folder is mapped for the drive " + Upper(serverPath.substr(0, 2)) + " of \"" +
                             std::string(serverPath) + "\": add it to the [" + std::string(kSection) +
                             "] section of kestrin.ini");
    }
    return Join(found->second, LocalRest(serverPath, serverPath.substr(2)));
  }
  std::string key;
  std::size_t restStart = 0;
  if (SplitShare(serverPath, key, restStart)) {
    const auto found = shares_.find(key);
    if (found == shares_.end()) {
      throw EServerPathError("No folder is mapped for the share \\\\" + key + " of \"" + std::string(serverPath) +
                             "\": add it to the [" + std::string(kSection) + "] section of kestrin.ini");
    }
    return Join(found->second, LocalRest(serverPath, serverPath.substr(restStart)));
  }
  // A "\\" start that SplitShare rejected (no host, no share, or nothing after the host) is
  // reported as naming no share, not as a relative path.
  if (serverPath.size() >= 2 && serverPath[0] == '\\' && serverPath[1] == '\\') {
    throw EServerPathError("The server path \"" + std::string(serverPath) + "\" names no share (\\\\host\\share)");
  }
  // A Linux path passes unchanged; a relative one would depend on the
  // service's working folder.
  if (serverPath.empty() || serverPath.front() == '/') return std::string(serverPath);
  throw EServerPathError(
      "The server path \"" + std::string(serverPath) +
      "\" is neither an absolute Linux path nor a path with a drive (C:) or share (\\\\host\\share)");
}

std::string TServerPathMap::ToLocalPathList(std::string_view serverPaths) const {
  std::string result;
  std::size_t i = 0;
  // The loop runs while i <= size so that the item after the last ";" is handled, and i = j + 1
  // past the end stops it. For example, "C:\x; ;/y" gives "<C folder>/x;/y", with the blank middle
  // item dropped.
  while (i <= serverPaths.size()) {
    std::size_t j = serverPaths.find(';', i);
    if (j == std::string_view::npos) j = serverPaths.size();
    const std::string item = Trim(serverPaths.substr(i, j - i));
    if (!item.empty()) {
      if (!result.empty()) result += ';';
      result += ToLocalPath(item);
    }
    i = j + 1;
  }
  return result;
}

}  // namespace kestrin::datafeed
