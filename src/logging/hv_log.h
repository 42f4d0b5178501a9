#pragma once
// The abstract log and log message, and the service's log message with its
// type and priority. Logs take over the messages handed to them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/stream.h"

namespace kestrin::common {

// "Log already active" / "Log already deactive".
class ELogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class THvLogType : uint8_t { ltGeneral = 0, ltDatabase = 1, ltKbm = 2, ltDebug = 3 };
enum class THvLogPriority : uint8_t { lpLow = 0, lpNormal = 1, lpHigh = 2, lpWarning = 3, lpError = 4 };

// "General", "Database", "kbm", "Debug"; "Unknown" for any other value.
std::string LogTypeName(THvLogType type);
// "Low" .. "Error" from the low seven bits (bit 7 is ignored); "Unknown" otherwise.
std::string LogPriorityName(THvLogPriority priority);

// A message of a log: its binary form and its one-line text form.
class THvLogMessage {
 public:
  virtual ~THvLogMessage() = default;
  // Writes the binary form at the stream's position.
  virtual void SaveToStream(platform::TStream& stream) const = 0;
  // Writes the text line (with its CR LF) at the stream's position.
  virtual void WriteText(platform::TStream& stream) const = 0;
  // Reads the binary form; raises platform::EReadError when it is cut short.
  virtual void LoadFromStream(platform::TStream& stream) = 0;

  // The length as a signed 32-bit little-endian integer, then the characters.
  static void WriteString(platform::TStream& stream, std::string_view text);
  // That form read back: a length of 0 or less gives ""; a length beyond the
  // bytes that remain raises EReadError before anything is allocated.
  static std::string ReadString(platform::TStream& stream);
};

// The service's log message. Binary form: LogType (1), Time (8, IEEE double),
// Text (4-byte length and characters), Priority (1). Text form:
// "yyyy-mm-dd hh:nn:ss:zzz, <type padded to 10>, <priority padded to 8>, <text>" CR LF.
class THvTWLogMessage : public THvLogMessage {
 public:
  THvLogType LogType = THvLogType::ltGeneral;
  platform::TDateTime Time = 0;
  std::string Text;
  THvLogPriority Priority = THvLogPriority::lpLow;

  void Assign(const THvTWLogMessage& source) { *this = source; }
  void SaveToStream(platform::TStream& stream) const override;
  void WriteText(platform::TStream& stream) const override;
  void LoadFromStream(platform::TStream& stream) override;
  // The text line without its CR LF.
  std::string AsText() const;
};

// The abstract log: accepts messages while active and hands them to DoLog.
class THvLog {
 public:
  virtual ~THvLog() = default;
  THvLog(const THvLog&) = delete;
  THvLog& operator=(const THvLog&) = delete;

  // Takes over message: stored by DoLog when Accept answers true, freed otherwise.
  void Log(std::unique_ptr<THvLogMessage> message);
  // A new message of the log's message class.
  std::unique_ptr<THvLogMessage> NewMessage() { return CreateMessage(); }
  // Raises ELogError "Log already active" when active.
  virtual void Activate();
  // Raises ELogError "Log already deactive" when not active.
  virtual void Deactivate();
  bool Active() const { return active_.load(); }

 protected:
  THvLog() = default;
  // True while the log is active.
  virtual bool Accept(const THvLogMessage& message);
  virtual std::unique_ptr<THvLogMessage> CreateMessage() = 0;
  // Takes over and stores an accepted message.
  virtual void DoLog(std::unique_ptr<THvLogMessage> message) = 0;
  void SetActive(bool value) { active_.store(value); }

 private:
  std::atomic<bool> active_{false};
};

}  // namespace kestrin::common
