/*
 * Tests TIniFile. It reads an INI file into memory, looks up sections and keys without regard to
 * letter case, and keeps a record of lines that gave no value and of values that could not be read
 * as numbers. Changes stay in memory until UpdateFile. UpdateFile keeps comments and untouched
 * lines, follows a symlink to the real file, keeps that file's mode, and leaves no ".tmp-" files
 * behind. A new file is created owner-only.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(IniFile, ReadsWithPrivateProfileRules) {
  TempDir dir;
  // CRLF and LF line ends are mixed in one file, and both must be read.
  WriteFile(dir / "a.ini",
            "; comment\r\n"
            "[Main]\r\n"
            "  Name =  spaced value  \r\n"
            "Quoted=\"  kept  \"\r\n"
            "Empty=\r\n"
            "Num=42\r\n"
            "Hex=0x1F\r\n"
            "Word=yes\r\n"
            "name=second is ignored\r\n"
            "[ other ]\n"
            "Flag=0\n");
  TIniFile ini(dir / "a.ini");
  // "main"/"NAME" finds "[Main]"/"Name". An unquoted value loses its outer spaces. The later
  // "name=" line does not replace the first.
  EXPECT_EQ(ini.ReadString("main", "NAME", "d"), "spaced value");
  // The quotes are removed, but the spaces inside them stay.
  EXPECT_EQ(ini.ReadString("Main", "Quoted", "d"), "  kept  ");
  EXPECT_EQ(ini.ReadString("Main", "Empty", "d"), "");
  EXPECT_EQ(ini.ReadString("Main", "Missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("Nowhere", "Name", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("Main", "Num", 7), 42);
  // A 0x prefix reads as hex, so 0x1F gives 31.
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", 7), 31);
  // "yes" is not a number, so the default 7 comes back.
  EXPECT_EQ(ini.ReadInteger("Main", "Word", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "Empty", 7), 7);
  // "yes" is no number either, so ReadBool returns its default true. Num=42 gives true, so any
  // nonzero number counts as true.
  EXPECT_TRUE(ini.ReadBool("Main", "Word", true));
  EXPECT_FALSE(ini.ReadBool("Other", "Flag", true));
  EXPECT_TRUE(ini.ReadBool("Main", "Num", false));
  // Section names come back as written but trimmed: "[ other ]" gives "other". The key list keeps
  // the duplicate "name" that lookups ignore.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));
  EXPECT_EQ(ini.ReadSection("MAIN"),
            (std::vector<std::string>{"Name", "Quoted", "Empty", "Num", "Hex", "Word", "name"}));
}

TEST(IniFile, MalformedNumbersAreListedWithTheirFallback) {
  TempDir dir;
  // 99999999999 is too large to be taken, and "4 2" has an inner space. Both fall back to the
  // default and are recorded.
  WriteFile(dir / "a.ini", "[Main]\nNum=42\nHex=0x1F\nBadHex=0xZZ\nWord=yes\nEmpty=\nBig=99999999999\nSpaced=4 2\n");
  TIniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadInteger("Main", "Num", 7), 42);
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", 7), 31);
  EXPECT_EQ(ini.ReadInteger("Main", "Empty", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "Missing", 7), 7);
  EXPECT_TRUE(ini.MalformedValues().empty()) << "numbers, empty and absent values are no fault";
  EXPECT_EQ(ini.ReadInteger("Main", "BadHex", 7), 7);
  EXPECT_TRUE(ini.ReadBool("Main", "Word", true));
  EXPECT_TRUE(ini.ReadBool("MAIN", "word", true)) << "read twice, listed once";
  EXPECT_EQ(ini.ReadInteger("Main", "Big", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "Spaced", 7), 7);
  const auto& bad = ini.MalformedValues();
  // The entries appear in the order they were first read. A key read twice is recorded once.
  ASSERT_EQ(bad.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"BadHex", "0xZZ"}, {"Word", "yes"}, {"Big", "99999999999"}, {"Spaced", "4 2"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(bad[i].section, "Main");
    EXPECT_EQ(bad[i].key, expected[i].first);
    EXPECT_EQ(bad[i].value, expected[i].second);
  }
  EXPECT_EQ(bad[0].fallback, 7);
  // ReadBool's default true is recorded as the number 1.
  EXPECT_EQ(bad[1].fallback, 1) << "ReadBool's default as a number";
}

TEST(IniFile, LinesThatGiveNoValueAreListedWithTheirNumbers) {
  TempDir dir;
  const std::string text =
      "lead=1\r\n; comment\n# comment\n\n[Main]\nKey=1\n  =nameless\n[Open\nplain words\n\tTab\x01\n" +
      std::string(70, 'y') + "\n[Next]  \n";
  WriteFile(dir / "a.ini", text);
  TIniFile ini(dir / "a.ini");
  const struct {
    int number;
    std::string text;
    std::string section;
    std::string key;
  } expected[] = {
      {1, "lead=1", "", "lead"},      {7, "  =nameless", "Main", ""},    {8, "[Open", "Main", ""},
      {9, "plain words", "Main", ""}, {10, "\\x09Tab\\x01", "Main", ""}, {11, std::string(60, 'y') + "...", "Main", ""},
  };
  const auto& unread = ini.UnreadLines();
  ASSERT_EQ(unread.size(), std::size(expected));
  for (std::size_t i = 0; i < unread.size(); ++i) {
    SCOPED_TRACE(expected[i].number);
    EXPECT_EQ(unread[i].number, expected[i].number);
    EXPECT_EQ(unread[i].text, expected[i].text);
    EXPECT_EQ(unread[i].section, expected[i].section);
    EXPECT_EQ(unread[i].key, expected[i].key);
  }
  EXPECT_EQ(ini.ReadString("Main", "Key", ""), "1");
  EXPECT_TRUE(ini.SectionExists("Next"));
  // The only CR in the text ends "lead=1", so the expected Text() is the input with that one CR
  // removed.
  EXPECT_EQ(ini.Text(), std::string(text).erase(text.find('\r'), 1)) << "kept as read";
}

TEST(IniFile, WritesInOrderAndKeepsWhatItDidNotChange) {
  TempDir dir;
  WriteFile(dir / "b.ini", "; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
  TIniFile ini(dir / "b.ini");
  ini.WriteString("a", "X", "10");  // replaced in place, original key spelling kept
  ini.WriteInteger("A", "z", -3);   // appended to its section
  ini.WriteBool("C", "on", true);   // a new section at the end
  // The newline inside the value is turned into a space, so the value cannot start a new line.
  ini.WriteString("C", "bad", "line\nbreak");
  ini.UpdateFile();
  // The new section [C] gets a blank line before it, and the bool is written as 1.
  EXPECT_EQ(ReadFile(dir / "b.ini"), "; keep me\n[A]\nx=10\nz=-3\n\n[B]\ny=2\n\n[C]\non=1\nbad=line break\n");
  TIniFile again(dir / "b.ini");
  EXPECT_EQ(again.ReadInteger("A", "z", 0), -3);
  // Deleting a key and erasing a section show up in later lookups at once, without UpdateFile.
  again.DeleteKey("A", "x");
  again.EraseSection("B");
  EXPECT_FALSE(again.ValueExists("A", "x"));
  EXPECT_FALSE(again.SectionExists("b"));
}

TEST(IniFile, NewFileIsOwnerOnlyAndUnwritableFolderFails) {
  TempDir dir;
  // The file does not exist yet, which counts as an empty file, not as an error.
  TIniFile ini(dir / "new.ini");
  EXPECT_FALSE(ini.SectionExists("X"));
  ini.WriteString("X", "secret", "pw");
  ini.UpdateFile();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  // Only the owner may read and write the new file (0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TIniFile nowhere(dir / "missing-folder/x.ini");
  nowhere.WriteString("X", "k", "v");
  // WriteString succeeds in memory. The missing folder only shows when UpdateFile tries to write
  // and raises EIniFileError.
  EXPECT_THROW(nowhere.UpdateFile(), EIniFileError);
}

TEST(IniFile, RewritingKeepsALinkAndTheModeOfTheFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "shared");
  const struct {
    const char* what;
    std::string name;  // the name the program opens
    std::string real;  // the file that holds the settings
    std::string link;  // "" for no link, else the link's text
    mode_t mode;
  } cases[] = {
      {"a plain file", dir / "plain.ini", dir / "plain.ini", "", 0644},
      {"an absolute link", dir / "abs.ini", dir / "shared/abs.ini", dir / "shared/abs.ini", 0640},
      {"a relative link", dir / "rel.ini", dir / "shared/rel.ini", "shared/rel.ini", 0660},
  };
  // For each case the real file gets its own mode, and the name is either that file or a link to
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.real, "[A]\nx=1\n");
    ASSERT_EQ(::chmod(c.real.c_str(), c.mode), 0);
    if (!c.link.empty()) std::filesystem::create_symlink(c.link, c.name);
    TIniFile ini(c.name);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    ini.WriteString("A", "x", "2");
    ini.UpdateFile();
    // After the rewrite the name is still a link, not a regular file put in its place.
    EXPECT_EQ(std::filesystem::is_symlink(c.name), !c.link.empty());
    EXPECT_EQ(ReadFile(c.real), "[A]\nx=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(c.real.c_str(), &st), 0);
    // 07777 also compares the setuid, setgid and sticky bits, not only the permission bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  std::vector<std::string> left;
  // The whole tree is searched, because a temporary file may lie next to the link or next to the
  // link's target.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(entry.path());
  }
  EXPECT_TRUE(left.empty()) << left.front();

  // A link whose target does not exist yet: the target is made, owner-only.
  std::filesystem::create_symlink("shared/later.ini", dir / "later.ini");
  TIniFile later(dir / "later.ini");
  later.WriteString("X", "k", "v");
  later.UpdateFile();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "later.ini"));
  // The relative link text is resolved against the link's own folder, so the new file lands in
  // shared/.
  EXPECT_EQ(ReadFile(dir / "shared/later.ini"), "[X]\nk=v\n");
}

}  // namespace
}  // namespace kestrin::platform
