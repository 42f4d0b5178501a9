#pragma once
// Program settings kept in one INI file in the program folder. Each settings
// object owns one sub-settings object per INI section; the threaded variants
// guard every value with one multi-reader, single-writer lock per file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "platform/ini_file.h"

namespace kestrin::common {

// A settings value that cannot be accepted (e.g. a log size below the minimum).
class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A log size below the minimum (other than 0, no limit).
class ELogSizeError : public ESettingsError {
 public:
  using ESettingsError::ESettingsError;
};

// Base of all settings: an optional stream form, empty here.
class TSettingsBase {
 public:
  virtual ~TSettingsBase() = default;
  virtual void LoadFromStream(ThvStreamInt& reader) {}
  virtual void SaveToStream(ThvStreamInt& writer) {}
};

// One INI section's values; the owner names the section at each call.
class TSubSettings : public TSettingsBase {
 public:
  virtual void LoadFromIni(platform::TIniFile& ini, const std::string& section) = 0;
  virtual void SaveToIni(platform::TIniFile& ini, const std::string& section) = 0;
};

// The settings of one program, stored in GetIniPath() + GetIniFileName().
class TAppSettings : public TSettingsBase {
 public:
  // The file name without folder, e.g. "kestrin.ini".
  virtual std::string GetIniFileName() const = 0;
  // The program folder with its trailing "/".
  virtual std::string GetIniPath() const;
  virtual void LoadFromIni(platform::TIniFile& ini) = 0;
  virtual void SaveToIni(platform::TIniFile& ini) = 0;

  // GetIniPath() + GetIniFileName().
  std::string IniFileName() const;
  // Reads every value (absent or malformed ones take their defaults); with
  // createIfMissing, then writes the file when it did not exist. Raises
  // ESettingsError for a rejected value and platform::EIniFileError when the
  // file cannot be read or written.
  void Load(bool createIfMissing);
  // Writes every value to the file.
  void Save();
  // One line per line of the file that the last Load could not read (the
  // first few, then their count) and per number it found malformed and
  // replaced by its default, naming the file, the line or the section, key
  // and value.
  const std::vector<std::string>& LoadWarnings() const { return loadWarnings_; }
  // True when the last Load wrote the file, which did not exist, with the
  // defaults.
  bool WroteDefaults() const { return wroteDefaults_; }

 private:
  std::vector<std::string> loadWarnings_;
  bool wroteDefaults_ = false;
};

// Settings whose values are shared between threads: one lock for the whole
// tree, shared for getters and exclusive for setters.
class TAppSettingsThreaded : public TAppSettings {
 public:
  void BeginRead() const { lock_.lock_shared(); }
  void EndRead() const { lock_.unlock_shared(); }
  void BeginWrite() const { lock_.lock(); }
  void EndWrite() const { lock_.unlock(); }

 protected:
  // A copy of field taken under the shared lock.
  template <class T>
  T Get(const T& field) const {
    std::shared_lock lock(lock_);
    return field;
  }
  // Stores value under the exclusive lock.
  template <class T>
  void Set(T& field, T value) {
    std::unique_lock lock(lock_);
    field = std::move(value);
  }

 private:
  mutable std::shared_mutex lock_;
};

// A section of a TAppSettingsThreaded; locks through its owner (no owner: no locking).
class TSubSettingsThreaded : public TSubSettings {
 public:
  explicit TSubSettingsThreaded(const TAppSettingsThreaded* owner) : owner_(owner) {}

 protected:
  const TAppSettingsThreaded* Owner() const { return owner_; }

  // A copy of field taken under the shared lock.
  template <class T>
  T Get(const T& field) const {
    ReadLock lock(owner_);
    return field;
  }
  // Stores value under the exclusive lock.
  template <class T>
  void Set(T& field, T value) {
    WriteLock lock(owner_);
    field = std::move(value);
  }

  struct ReadLock {
    explicit ReadLock(const TAppSettingsThreaded* o) : owner(o) {
      if (owner) owner->BeginRead();
    }
    ~ReadLock() {
      if (owner) owner->EndRead();
    }
    const TAppSettingsThreaded* owner;
  };
  struct WriteLock {
    explicit WriteLock(const TAppSettingsThreaded* o) : owner(o) {
      if (owner) owner->BeginWrite();
    }
    ~WriteLock() {
      if (owner) owner->EndWrite();
    }
    const TAppSettingsThreaded* owner;
  };

 private:
  const TAppSettingsThreaded* owner_;
};

// Section "Log": where and how the service writes its log files.
class TLogSettings : public TSubSettingsThreaded {
 public:
  // The smallest accepted log size in kilobytes (0 means no limit).
  static constexpr int32_t kMinimumSize = 512;
  // The path written when the file names none: the "Logs" folder beside the program.
  static constexpr const char* kDefaultPath = "$(APP_PATH)/Logs";

  using TSubSettingsThreaded::TSubSettingsThreaded;

  std::string Path() const { return Get(path_); }
  void SetPath(std::string value) { Set(path_, std::move(value)); }
  bool NewEveryDay() const { return Get(newEveryDay_); }
  void SetNewEveryDay(bool value) { Set(newEveryDay_, value); }
  // The log file size limit in kilobytes; 0 is no limit.
  int32_t Size() const { return Get(size_); }
  // Raises ELogSizeError "Log size %dKB is below minimum (%dKB)" for a new
  // value below 512 other than 0, keeping the held value.
  void SetSize(int32_t value);
  bool DebugLogging() const { return Get(debugLogging_); }
  void SetDebugLogging(bool value) { Set(debugLogging_, value); }

  void LoadFromIni(platform::TIniFile& ini, const std::string& section) override;
  void SaveToIni(platform::TIniFile& ini, const std::string& section) override;
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  std::string path_;
  bool newEveryDay_ = false;
  int32_t size_ = 0;
  bool debugLogging_ = false;
};

// Section "SOCKS": the proxy the server link goes through (Version 0: none).
class TSocksSettings : public TSubSettingsThreaded {
 public:
  using TSubSettingsThreaded::TSubSettingsThreaded;

  int32_t Port() const { return Get(port_); }
  void SetPort(int32_t value) { Set(port_, value); }
  uint16_t Authentication() const { return Get(authentication_); }
  void SetAuthentication(uint16_t value) { Set(authentication_, value); }
  uint16_t Version() const { return Get(version_); }
  void SetVersion(uint16_t value) { Set(version_, value); }
  std::string Username() const { return Get(username_); }
  void SetUsername(std::string value) { Set(username_, std::move(value)); }
  std::string Host() const { return Get(host_); }
  void SetHost(std::string value) { Set(host_, std::move(value)); }
  // The proxy password; never to be logged.
  std::string Password() const { return Get(password_); }
  void SetPassword(std::string value) { Set(password_, std::move(value)); }

  void LoadFromIni(platform::TIniFile& ini, const std::string& section) override;
  void SaveToIni(platform::TIniFile& ini, const std::string& section) override;
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  int32_t port_ = 0;
  uint16_t authentication_ = 0;
  uint16_t version_ = 0;
  std::string username_;
  std::string host_;
  std::string password_;
};

// Section "Connection": the application server and this feeder's identity.
class TDataFeedConnectionSettings : public TSubSettingsThreaded {
 public:
  // Placeholder address of the product's master application server (TLS).
  static constexpr const char* kDefaultHost = "app1:master.tarnwick.example";

  using TSubSettingsThreaded::TSubSettingsThreaded;

  std::string Host() const { return Get(host_); }
  void SetHost(std::string value) { Set(host_, std::move(value)); }
  int32_t CompanyID() const { return Get(companyID_); }
  void SetCompanyID(int32_t value) { Set(companyID_, value); }
  int32_t DataFeedID() const { return Get(dataFeedID_); }
  void SetDataFeedID(int32_t value) { Set(dataFeedID_, value); }
  // Connection attempts before the service stops itself; -1 is no limit.
  int32_t ConnectionAttempts() const { return Get(connectionAttempts_); }
  void SetConnectionAttempts(int32_t value) { Set(connectionAttempts_, value); }
  // Seconds between connection attempts.
  int32_t RetryInterval() const { return Get(retryInterval_); }
  void SetRetryInterval(int32_t value) { Set(retryInterval_, value); }

  void LoadFromIni(platform::TIniFile& ini, const std::string& section) override;
  void SaveToIni(platform::TIniFile& ini, const std::string& section) override;
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  std::string host_;
  int32_t companyID_ = 0;
  int32_t dataFeedID_ = 0;
  int32_t connectionAttempts_ = 0;
  int32_t retryInterval_ = 0;
};

// What every service keeps: its identity (filled at start-up, never stored in
// the file) and section "Log".
class TServiceAppSettings : public TAppSettingsThreaded {
 public:
  TServiceAppSettings();
  ~TServiceAppSettings() override;

  std::string DisplayName() const { return Get(displayName_); }
  void SetDisplayName(std::string value) { Set(displayName_, std::move(value)); }
  // The program folder with its trailing "/".
  std::string AppPath() const { return Get(appPath_); }
  void SetAppPath(std::string value) { Set(appPath_, std::move(value)); }
  // The program version "a.b.c.d".
  std::string Version() const { return Get(version_); }
  void SetVersion(std::string value) { Set(version_, std::move(value)); }
  TLogSettings& Log() { return *log_; }
  const TLogSettings& Log() const { return *log_; }

  void LoadFromIni(platform::TIniFile& ini) override;
  void SaveToIni(platform::TIniFile& ini) override;
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  std::string displayName_;
  std::string appPath_;
  std::string version_;
  std::unique_ptr<TLogSettings> log_;
};

// The data-feed service's settings: "kestrin.ini" with sections "Log",
// "Connection" and "SOCKS".
class TDataFeedSettings : public TServiceAppSettings {
 public:
  TDataFeedSettings();
  ~TDataFeedSettings() override;

  std::string GetIniFileName() const override { return "kestrin.ini"; }
  TDataFeedConnectionSettings& Connection() { return *connection_; }
  const TDataFeedConnectionSettings& Connection() const { return *connection_; }
  TSocksSettings& SOCKS() { return *socks_; }
  const TSocksSettings& SOCKS() const { return *socks_; }

  void LoadFromIni(platform::TIniFile& ini) override;
  void SaveToIni(platform::TIniFile& ini) override;
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  std::unique_ptr<TDataFeedConnectionSettings> connection_;
  std::unique_ptr<TSocksSettings> socks_;
};

}  // namespace kestrin::common
