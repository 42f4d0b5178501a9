/*
 * Loads and saves the service settings, both to an INI file in the program folder and to a
 * sequential stream. TAppSettings::Load reads through the derived LoadFromIni, turns unreadable
 * and non-numeric lines into warnings, and writes a default file when asked. Each settings group
 * reads and writes its own section by key, and each stream pair reads fields in exactly the order
 * its writer writes them. TDataFeedSettings adds Connection and SOCKS sections to the service's
 * Log section.
 */
#include "settings/app_settings.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/ascii_text.h"
#include "platform/program_folder.h"

namespace kestrin::common {

using platform::TIniFile;

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The text the file holds when it names no log path.
constexpr const char* kNoPath = "<NONE>";

}  // namespace

// --- TAppSettings ---

std::string TAppSettings::GetIniPath() const { return platform::ProgramFolder(); }

std::string TAppSettings::IniFileName() const { return GetIniPath() + GetIniFileName(); }

void TAppSettings::Load(bool createIfMissing) {
  const std::string fileName = IniFileName();
  // Cleared first so that the warnings and wroteDefaults_ describe only this load.
  loadWarnings_.clear();
  wroteDefaults_ = false;
  {
    // The reader lives only in this block, so it is gone before Save opens its own TIniFile on the
    // same file.
    TIniFile ini(fileName);
    LoadFromIni(ini);
    // A file of another kind would fill the log: its first lines tell enough.
    constexpr std::size_t kShownLines = 5;
    // At most five unread lines are quoted: with 8 unread lines, lines one to five are listed and
    // one more warning says 3 more are ignored.
    const auto& unread = ini.UnreadLines();
    for (std::size_t i = 0; i < unread.size() && i < kShownLines; ++i) {
      const platform::TIniUnreadLine& line = unread[i];
      // No value is shown, and no line of the section that holds the
      // password: a line this program cannot read may still be a secret.
      std::string shown = " \"" + line.text + "\"";
      // A keyed line shows only its key with "=...", and a line of [SOCKS] shows nothing of its
      // text, so no value reaches the warnings.
      if (!line.key.empty()) shown = " \"" + line.key + "=...\"";
      if (platform::SameText(line.section, "SOCKS")) shown = " of [SOCKS]";
      loadWarnings_.push_back("Settings file \"" + fileName + "\": line " + std::to_string(line.number) + shown +
                              (line.key.empty() ? " is not understood" : " is outside any [section]") +
                              " and is ignored; a line holds a [section], a key=value or a ; comment");
    }
    if (unread.size() > kShownLines) {
      loadWarnings_.push_back("Settings file \"" + fileName + "\": " + std::to_string(unread.size() - kShownLines) +
                              " more lines are not understood and are ignored");
    }
    for (const auto& bad : ini.MalformedValues()) {
      loadWarnings_.push_back("Settings file \"" + fileName + "\": [" + bad.section + "] " + bad.key + "=" + bad.value +
                              " is not a number; the default " + std::to_string(bad.fallback) + " is used");
    }
  }
  // Runs after loading, so the file written holds the values just loaded.
  if (createIfMissing && !FileExists(fileName)) {
    Save();
    wroteDefaults_ = true;
  }
}

void TAppSettings::Save() {
  TIniFile ini(IniFileName());
  SaveToIni(ini);
  ini.UpdateFile();
}

// --- TLogSettings ---

void TLogSettings::SetSize(int32_t value) {
  // The owner's write lock is taken first and held through the check and the store; an equal value
  // returns before the minimum test.
  WriteLock lock(Owner());
  if (value == size_) return;
  if (value < kMinimumSize) {
    char message[96];
    std::snprintf(message, sizeof message, "Log size %dKB is below minimum (%dKB)", value, kMinimumSize);
    // Thrown before assigning, so size_ keeps its old value; the exception propagates out of
    // LoadFromIni and Load.
    throw ELogSizeError(message);
  }
  size_ = value;
}

void TLogSettings::LoadFromIni(TIniFile& ini, const std::string& section) {
  // kNoPath marks an absent Path key so that it maps to kDefaultPath; a file whose Path is
  // literally "<NONE>" maps there too.
  std::string path = ini.ReadString(section, "Path", kNoPath);
  SetPath(path == kNoPath ? kDefaultPath : path);
  // Goes through SetSize, so a Size below kMinimumSize in the file throws ELogSizeError.
  SetSize(ini.ReadInteger(section, "Size", 1024));
  SetNewEveryDay(ini.ReadBool(section, "NewEveryDay", true));
  SetDebugLogging(ini.ReadBool(section, "DebugLogging", false));
}

void TLogSettings::SaveToIni(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Path", Path());
  ini.WriteInteger(section, "Size", Size());
  ini.WriteBool(section, "NewEveryDay", NewEveryDay());
  ini.WriteBool(section, "DebugLogging", DebugLogging());
}

// Reads fields in the same order SaveToStream writes them; the stream carries no keys, so the two
// must change together.
void TLogSettings::LoadFromStream(ThvStreamInt& reader) {
  SetPath(reader.ReadString());
  SetSize(reader.ReadInteger());
  SetNewEveryDay(reader.ReadBoolean());
  SetDebugLogging(reader.ReadBoolean());
}

void TLogSettings::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(Path());
  writer.WriteInteger(Size());
  writer.WriteBoolean(NewEveryDay());
  writer.WriteBoolean(DebugLogging());
}

// --- TSocksSettings ---

void TSocksSettings::LoadFromIni(TIniFile& ini, const std::string& section) {
  // Version and Authentication are integers in the file, kept in 16 bits.
  SetVersion(static_cast<uint16_t>(ini.ReadInteger(section, "Version", 0)));
  // Like Version above, the cast keeps only the low 16 bits: 65541 becomes 5 and -1 becomes 65535.
  SetAuthentication(static_cast<uint16_t>(ini.ReadInteger(section, "Authentication", 0)));
  SetHost(ini.ReadString(section, "Host", "127.0.0.1"));
  SetPort(ini.ReadInteger(section, "Port", 1080));
  SetUsername(ini.ReadString(section, "Username", ""));
  SetPassword(ini.ReadString(section, "Password", ""));
}

void TSocksSettings::SaveToIni(TIniFile& ini, const std::string& section) {
  ini.WriteInteger(section, "Version", Version());
  ini.WriteInteger(section, "Authentication", Authentication());
  ini.WriteString(section, "Host", Host());
  ini.WriteInteger(section, "Port", Port());
  ini.WriteString(section, "Username", Username());
  ini.WriteString(section, "Password", Password());
}

void TSocksSettings::LoadFromStream(ThvStreamInt& reader) {
  // ReadWord pairs with WriteWord in SaveToStream, matching the 16-bit fields.
  SetVersion(reader.ReadWord());
  SetAuthentication(reader.ReadWord());
  SetHost(reader.ReadString());
  SetPort(reader.ReadInteger());
  SetUsername(reader.ReadString());
  SetPassword(reader.ReadString());
}

void TSocksSettings::SaveToStream(ThvStreamInt& writer) {
  writer.WriteWord(Version());
  writer.WriteWord(Authentication());
  writer.WriteString(Host());
  writer.WriteInteger(Port());
  writer.WriteString(Username());
  writer.WriteString(Password());
}

// --- TDataFeedConnectionSettings ---

void TDataFeedConnectionSettings::LoadFromIni(TIniFile& ini, const std::string& section) {
  SetHost(ini.ReadString(section, "Host", kDefaultHost));
  // -1 is the value used when CompanyID, DataFeedID or ConnectionAttempts is absent from the file.
  SetCompanyID(ini.ReadInteger(section, "CompanyID", -1));
  SetDataFeedID(ini.ReadInteger(section, "DataFeedID", -1));
  SetConnectionAttempts(ini.ReadInteger(section, "ConnectionAttempts", -1));
  SetRetryInterval(ini.ReadInteger(section, "RetryInterval", 30));
}

void TDataFeedConnectionSettings::SaveToIni(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Host", Host());
  ini.WriteInteger(section, "CompanyID", CompanyID());
  ini.WriteInteger(section, "DataFeedID", DataFeedID());
  ini.WriteInteger(section, "ConnectionAttempts", ConnectionAttempts());
  ini.WriteInteger(section, "RetryInterval", RetryInterval());
}

void TDataFeedConnectionSettings::LoadFromStream(ThvStreamInt& reader) {
  SetHost(reader.ReadString());
  SetCompanyID(reader.ReadInteger());
  SetDataFeedID(reader.ReadInteger());
  SetConnectionAttempts(reader.ReadInteger());
  SetRetryInterval(reader.ReadInteger());
}

void TDataFeedConnectionSettings::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(Host());
  writer.WriteInteger(CompanyID());
  writer.WriteInteger(DataFeedID());
  writer.WriteInteger(ConnectionAttempts());
  writer.WriteInteger(RetryInterval());
}

// --- TServiceAppSettings ---

TServiceAppSettings::TServiceAppSettings() : log_(std::make_unique<TLogSettings>(this)) {}

TServiceAppSettings::~TServiceAppSettings() = default;

// Only the Log section goes to the file; DisplayName and Version travel only in the stream, and
// AppPath in neither.
void TServiceAppSettings::LoadFromIni(TIniFile& ini) { log_->LoadFromIni(ini, "Log"); }

void TServiceAppSettings::SaveToIni(TIniFile& ini) { log_->SaveToIni(ini, "Log"); }

// Stream layout: display name, version, then the log fields; TDataFeedSettings appends the
// connection fields and then the SOCKS fields after these.
void TServiceAppSettings::LoadFromStream(ThvStreamInt& reader) {
  SetDisplayName(reader.ReadString());
  SetVersion(reader.ReadString());
  log_->LoadFromStream(reader);
}

void TServiceAppSettings::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(DisplayName());
  writer.WriteString(Version());
  log_->SaveToStream(writer);
}

// --- TDataFeedSettings ---

TDataFeedSettings::TDataFeedSettings()
    : connection_(std::make_unique<TDataFeedConnectionSettings>(this)),
      socks_(std::make_unique<TSocksSettings>(this)) {}

TDataFeedSettings::~TDataFeedSettings() {
  // Releases the SOCKS settings before the connection settings, in this explicit order.
  socks_.reset();
  connection_.reset();
}

void TDataFeedSettings::LoadFromIni(TIniFile& ini) {
  // The base part comes first, so the Log section is read before Connection and SOCKS.
  TServiceAppSettings::LoadFromIni(ini);
  connection_->LoadFromIni(ini, "Connection");
  socks_->LoadFromIni(ini, "SOCKS");
}

void TDataFeedSettings::SaveToIni(TIniFile& ini) {
  TServiceAppSettings::SaveToIni(ini);
  connection_->SaveToIni(ini, "Connection");
  socks_->SaveToIni(ini, "SOCKS");
}

void TDataFeedSettings::LoadFromStream(ThvStreamInt& reader) {
  TServiceAppSettings::LoadFromStream(reader);
  connection_->LoadFromStream(reader);
  socks_->LoadFromStream(reader);
}

void TDataFeedSettings::SaveToStream(ThvStreamInt& writer) {
  TServiceAppSettings::SaveToStream(writer);
  connection_->SaveToStream(writer);
  socks_->SaveToStream(writer);
}

}  // namespace kestrin::common
