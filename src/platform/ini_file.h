#pragma once
// A small INI file reader and writer with the semantics of the classic private
// profile access: section and key names compare ignoring case, values are
// trimmed (and one pair of surrounding quotes removed), integers are decimal
// text that falls back to the default when malformed, Booleans are written as
// "1"/"0" and read as integers (non-zero is True). New sections go to the end
// of the file and new keys to the end of their section; an existing key keeps
// its place. Comments (";" or "#") and unknown lines are kept when rewriting.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// Failures reading or writing an INI file; the message names the file.
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that ReadInteger or ReadBool could not read as a number, so the
// fallback was answered instead.
struct TIniMalformedValue {
  std::string section;  // as the caller named it
  std::string key;
  std::string value;  // the text of the file
  int32_t fallback = 0;
};

// A line of the file that is no section header, key=value, comment or
// blank, or a key=value before the first section: no value is read from it.
struct TIniUnreadLine {
  int number = 0;       // from 1
  std::string text;     // as it stands, control characters shown as \xNN, cut after 60 characters
  std::string section;  // the section it stands in, "" before the first
  std::string key;      // a key=value before the first section: its key; else ""
};

class TIniFile {
 public:
  // Reads fileName when it exists (a missing file reads as empty); raises
  // EIniFileError when an existing file cannot be read.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // The value of key in section, or fallback when absent.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // The value as a decimal integer ("0x" and "$" hexadecimal also), or
  // fallback when absent or not an integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  // ReadInteger(section, key, fallback ? 1 : 0) != 0.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  // The non-empty values that ReadInteger and ReadBool found malformed, in
  // the order they were read (a key read twice is listed once).
  const std::vector<TIniMalformedValue>& MalformedValues() const { return malformed_; }
  // The lines read from the file that give no value, in file order.
  const std::vector<TIniUnreadLine>& UnreadLines() const { return unread_; }

  // Sets a value in memory; UpdateFile writes the changes out.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The section names in file order.
  std::vector<std::string> ReadSections() const;
  // The key names of section in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // Writes the file when something changed: a new file readable and writable
  // by its owner only, an existing one keeping its mode; replaced whole
  // (written aside, renamed into place, the folder flushed). A symbolic link
  // stays: its target is replaced. Raises EIniFileError when the folder
  // cannot be written.
  void UpdateFile();

  // The text the file would hold.
  std::string Text() const;

 private:
  struct Line {
    std::string text;  // the line as read (comments, blanks) or as it will be written
    std::string key;   // empty for lines that are not key=value
    std::string value;
  };
  struct Section {
    std::string name;
    std::string header;  // the "[name]" line as read
    std::vector<Line> lines;
    bool added = false;  // created by this object, not read from the file
  };

  void Parse(std::string_view text);
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  static const Line* FindKey(const Section& section, std::string_view key);

  std::string fileName_;
  std::vector<Line> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  bool dirty_ = false;
  mutable std::vector<TIniMalformedValue> malformed_;
  std::vector<TIniUnreadLine> unread_;
};

}  // namespace kestrin::platform
