#pragma once
// The capture log: each capture job's own log, numbered messages appended in
// binary form to a memory stream that travels to the server bzip2-compressed.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "logging/hv_log.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace kestrin::common {

// One capture-log message. Binary form: version word 1, Number (4), Time (8),
// Priority (1), Text (4-byte length and characters).
class TTWStreamLogMsg : public THvLogMessage {
 public:
  // Time is the clock's local time now; Number -1 (not numbered yet).
  explicit TTWStreamLogMsg(const platform::Clock& clock = platform::SystemClock::Instance());

  platform::TDateTime Time = 0;
  std::string Text;
  int32_t Number = -1;
  THvLogPriority Priority = THvLogPriority::lpLow;

  void Assign(const TTWStreamLogMsg& source);
  void SaveToStream(platform::TStream& stream) const override;
  // Reads the version word (not looked at), then the fields.
  void LoadFromStream(platform::TStream& stream) override;
  // AsText with CR LF.
  void WriteText(platform::TStream& stream) const override;
  // "%-10s %-25s %-8s %s" of the number, the short date and long time, the
  // priority's name and the text.
  virtual std::string AsText() const;
};

// The capture log. Stream: the header (class name as a 4-byte length and
// characters, version word 1), then per message its class name the same way
// and its binary form. It belongs to one thread and has no lock.
class TTWStreamLog : public THvLog {
 public:
  explicit TTWStreamLog(const platform::Clock& clock = platform::SystemClock::Instance());
  ~TTWStreamLog() override;

  // Becomes active and writes the header; does nothing when already active.
  void Activate() override;
  // Empties the stream, then the inherited step ("Log already deactive" when inactive).
  void Deactivate() override;

  using THvLog::Log;
  // A message stamped now with text and priority; dropped while inactive.
  virtual void Log(std::string text, THvLogPriority priority);
  // Log of platform::Format(format, args); raises EConvertError on a bad format.
  virtual void LogFmt(std::string_view format, std::initializer_list<platform::TVariant> args, THvLogPriority priority);
  // Compresses a non-empty stream into dest (bzip2 block size 5), then
  // Deactivate in any case: the log is inactive and empty afterwards.
  void SaveCompressed(platform::TStream& dest);

  // The uncompressed log.
  platform::TMemoryStream& Stream() { return *stream_; }
  // Increments the message counter (never reset) and answers it.
  virtual int32_t NextNumber();
  // The name written in the header.
  virtual std::string ClassName() const { return "TTWStreamLog"; }

 protected:
  std::unique_ptr<THvLogMessage> CreateMessage() override;
  virtual std::unique_ptr<TTWStreamLogMsg> CreateLogMessage();
  virtual std::unique_ptr<platform::TMemoryStream> CreateStream();
  // Numbers a message that has no number yet and appends its record.
  void DoLog(std::unique_ptr<THvLogMessage> message) override;

 private:
  const platform::Clock& clock_;
  std::unique_ptr<platform::TMemoryStream> stream_;
  int32_t counter_ = 0;
};

}  // namespace kestrin::common
