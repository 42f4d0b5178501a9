/*
 * Reads a settings file whole at construction and splits it into preamble lines and sections, each
 * line keeping its own text so that a rewrite reproduces the file. Reads answer from a
 * case-insensitive search of that model. Writes change the model and set dirty_. Text rebuilds the
 * file from the kept lines, and UpdateFile writes that text to a temporary file beside the target,
 * then renames it into place, but only when something changed. Lines that give no value, and
 * integers that fail to parse, are recorded for the caller instead of being passed over.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/ascii_text.h"
#include "platform/fd_io.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace kestrin::platform {

namespace {

std::string Unquote(std::string_view v) {
  // Only one matching pair of quotes is removed, single or double: "'a'" gives a, while "'a\"" and
  // a lone quote (size 1) stay as they are.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

// A line as a log shows it: on one line, cut after a screenful of a line.
std::string ShownLine(std::string_view line) {
  constexpr std::size_t kMaxShown = 60;
  std::string out;
  for (std::size_t i = 0; i < line.size() && i < kMaxShown; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    // Control bytes and DEL become \xNN so that the shown line stays on one line, e.g. a tab shows
    // as \x09; bytes from 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      static const char* const kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  // Only the first 60 bytes are shown; the dots mark that more followed.
  if (line.size() > kMaxShown) out += "...";
  return out;
}

std::string Failure(const std::string& what, const std::string& fileName, int err) {
  return what + " \"" + fileName + "\": " + SystemErrorMessage(err);
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is no error: the object starts empty, and the first UpdateFile after a change
    // creates the file.
    if (errno == ENOENT) return;
    throw EIniFileError(Failure("Cannot open settings file", fileName_, errno));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      throw EIniFileError(Failure("Cannot read settings file", fileName_, err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Parse(text);
}

void TIniFile::Parse(std::string_view text) {
  // A leading UTF-8 byte order mark is dropped so that the first line parses as a header or key;
  // Text does not write it back.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Lines before any header go to the preamble; each header points target at the new section's
  // lines, and it is set again right after each push_back.
  std::vector<Line>* target = &preamble_;
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without "\n" makes raw the whole rest and ends the loop; a final "\n" adds no
    // empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The "\r" of a CRLF line is dropped from the kept text too, so a rewrite writes "\n" endings
    // only.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = TrimView(raw);
    // A header needs a "]" after the "["; "[a" alone falls through as an unread line. The name is
    // trimmed, so "[ Net ]" gives Net, and "[]" gives an empty name.
    if (line.size() >= 2 && line.front() == '[') {
      std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        sections_.push_back({std::string(TrimView(line.substr(1, close - 1))), std::string(raw), {}, false});
        target = &sections_.back().lines;
        continue;
      }
    }
    Line l{std::string(raw), {}, {}};
    std::size_t eq = line.find('=');
    const bool comment = line.empty() || line.front() == ';' || line.front() == '#';
    // eq > 0 needs a non-empty key, so "=x" is unread. Key and value are trimmed and the value
    // unquoted: k = "a b" gives a b.
    if (!comment && eq != std::string_view::npos && eq > 0) {
      l.key = std::string(TrimView(line.substr(0, eq)));
      l.value = Unquote(TrimView(line.substr(eq + 1)));
    }
    // Kept as it stands when the file is rewritten, but told: a file that is
    // not what it should be would otherwise give its defaults in silence.
    if (!comment && (l.key.empty() || target == &preamble_)) {
      // number counts every physical line from 1, headers and blanks included, so it matches the
      // line an editor shows.
      unread_.push_back(
          {number, ShownLine(raw), target == &preamble_ ? std::string() : sections_.back().name, ShownLine(l.key)});
    }
    // Every line, comments and blanks included, stays in the model so that Text can write it back.
    target->push_back(std::move(l));
  }
}

// Linear search, and the first match ignoring case wins: a repeated section name later in the file
// is never read or changed, but its lines are kept.
const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  for (const auto& s : sections_) {
    if (SameText(s.name, name)) return &s;
  }
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
  // The non-const overload reuses the const search; the cast only drops the const that this call
  // added.
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

const TIniFile::Line* TIniFile::FindKey(const Section& section, std::string_view key) {
  for (const auto& l : section.lines) {
    // The first matching key wins; a repeated key further down the section is never read.
    if (!l.key.empty() && SameText(l.key, key)) return &l;
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  if (const Section* s = FindSection(section)) {
    if (const Line* l = FindKey(*s, key)) return l->value;
  }
  return std::string(fallback);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  const std::string text = ReadString(section, key, "");
  // An empty value counts as absent: "k=" answers fallback and is not listed as malformed.
  if (text.empty()) return fallback;
  // "0x1F" is read as the "$1F" that the integer conversion knows.
  std::string number = text;
  // erase(0, 1) leaves "x1F" and the '$' replaces the x, giving "$1F". A bare "0x" has size 2 and
  // reaches TryStrToInt unchanged, so it fails.
  if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) number.erase(0, 1)[0] = '$';
  if (const std::optional<int32_t> value = TryStrToInt(number)) return *value;
  // malformed_ is mutable so that this const read can record it; the first fallback and text seen
  // for a key are the ones kept.
  const bool listed = std::any_of(malformed_.begin(), malformed_.end(), [&](const TIniMalformedValue& m) {
    return SameText(m.section, section) && SameText(m.key, key);
  });
  if (!listed) malformed_.push_back({std::string(section), std::string(key), text, fallback});
  return fallback;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // "true" is no integer, so it answers the fallback and is listed as malformed; "2" reads as
  // true.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A value or name may not carry a line break into the file.
  auto oneLine = [](std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
  };
  // The key is trimmed but the value is written as given; the stored value is what rereading the
  // line would give, e.g. a value of "\"x\"" is stored as x.
  std::string k = oneLine(TrimView(key));
  std::string v = oneLine(value);
  Section* s = FindSection(section);
  if (s == nullptr) {
    std::string name = oneLine(TrimView(section));
    // added makes Text set the new section apart with a blank line; its header is built here, not
    // read.
    sections_.push_back({name, "[" + name + "]", {}, true});
    s = &sections_.back();
  }
  Line line{k + "=" + v, k, Unquote(TrimView(v))};
  for (auto& l : s->lines) {
    if (!l.key.empty() && SameText(l.key, k)) {
      // The key keeps the spelling the file gives it, and the whole line is rewritten in place.
      line.key = l.key;
      line.text = l.key + "=" + v;
      l = std::move(line);
      dirty_ = true;
      return;
    }
  }
  // After the section's last key, so blank lines that close it stay last.
  auto at = s->lines.end();
  while (at != s->lines.begin() && TrimView((at - 1)->text).empty()) --at;
  // Lines [a=1, "", ""] become [a=1, b=2, "", ""]; whitespace-only lines count as blank, comments
  // do not.
  s->lines.insert(at, std::move(line));
  dirty_ = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && FindKey(*s, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section)) {
    for (const auto& l : s->lines) {
      if (!l.key.empty()) out.push_back(l.key);
    }
  }
  return out;
}

void TIniFile::EraseSection(std::string_view section) {
  auto it =
      std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return SameText(s.name, section); });
  // Only the first section of that name is removed; a repeated one stays.
  if (it == sections_.end()) return;
  sections_.erase(it);
  dirty_ = true;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  auto it = std::find_if(s->lines.begin(), s->lines.end(),
                         [&](const Line& l) { return !l.key.empty() && SameText(l.key, key); });
  // Only the first line with the key is removed; a repeated key below it then becomes the one that
  // is read.
  if (it == s->lines.end()) return;
  s->lines.erase(it);
  dirty_ = true;
}

std::string TIniFile::Text() const {
  std::string out;
  // Each line gets "\n", so the written file always ends with one even if the read file did not.
  for (const auto& l : preamble_) out += l.text + "\n";
  for (const auto& s : sections_) {
    // A section this object added is set apart from what comes before it.
    bool endsBlank = out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0;
    // No blank line is added before an added section when out is empty or already ends in a blank
    // line.
    if (s.added && !out.empty() && !endsBlank) out += "\n";
    out += s.header + "\n";
    for (const auto& l : s.lines) out += l.text + "\n";
  }
  return out;
}

namespace {

// The file a name finally stands for: symbolic links are followed (a
// dangling one to the name it points at), so that rewriting replaces the
// target and leaves the link in place.
std::string ResolveLinks(std::string path) {
  // At most 40 links are followed; past that the last name reached is returned.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // A link's size is its target's length; 255 is used when the size reads as zero. A result that
    // fills the buffer may be cut, so the name is then used as it stands.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return path;
    // A relative target is relative to the link's folder: link /etc/app/a.ini to ../b.ini gives
    // /etc/app/../b.ini.
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;  // a loop of links: the rename below reports it
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/", "/x/a.ini" gives /x.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// After a rename the new directory entry is durable only once the folder is.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Answers 0 on success, else the errno, which the caller throws as a write failure.
  if (fd < 0) return errno;
  int err = 0;
  if (::fsync(fd) != 0 && errno != EINVAL) err = errno;  // some file systems cannot sync a folder
  ::close(fd);
  return err;
}

}  // namespace

void TIniFile::UpdateFile() {
  // Without a change nothing is written, so an unchanged file keeps its timestamp and a missing
  // one is not created.
  if (!dirty_) return;
  std::string text = Text();
  const std::string target = ResolveLinks(fileName_);
  // The temporary file stands in the target's folder so that rename replaces the target within one
  // file system in a single step; mkstemp fills in the X's in place.
  std::string temp = target + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());  // created 0600: the file may hold a password
  if (fd < 0) throw EIniFileError(Failure("Cannot write settings file", fileName_, errno));
  int err = 0;
  // An existing file keeps its mode and, where this process may set it, its owner.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    if (err == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      // EPERM is ignored: a process that may not give the file away writes it as its own owner.
      if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) err = errno;
    }
  }
  // Each step runs only after the ones before succeeded; close always runs. fsync before rename
  // means the name never points at unwritten data.
  if (err == 0 && !WriteAll(fd, text.data(), text.size())) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw EIniFileError(Failure("Cannot write settings file", fileName_, err));
  }
  err = SyncFolder(FolderOf(target));
  // The file is already replaced here, but dirty_ stays set, so a later UpdateFile writes it
  // again.
  if (err != 0) throw EIniFileError(Failure("Cannot write settings file", fileName_, err));
  dirty_ = false;
}

}  // namespace kestrin::platform
