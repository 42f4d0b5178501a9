#pragma once
// The service's log: a rolling text file fed from every thread and written
// by a writer thread of its own, so that no caller waits for the disk.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "logging/hv_log.h"
#include "threads/stop_event_thread.h"
#include "threads/thread_queue.h"
#include "platform/date_time.h"
#include "platform/event.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace kestrin::common {

class THvThreadLog;
class THvFileLog;

using TLogMessageQueue = TThreadQueue<std::unique_ptr<THvLogMessage>>;
using TLogMessages = std::deque<std::unique_ptr<THvLogMessage>>;

// The writer thread of a threaded log: waits on its stop event and the log's
// event, moves the whole queue out in one locked step and writes it outside
// the lock. The pass that ends the thread still writes everything queued.
class THvLogThread : public ThvStopEventThread {
 public:
  explicit THvLogThread(THvThreadLog& log) : ThvStopEventThread("log writer"), log_(log) {}
  THvThreadLog& Log() { return log_; }

 protected:
  // Writes one message; a failure is reported on stderr and the next goes on.
  virtual void WriteMessage(const THvLogMessage& message) = 0;
  // Writes the messages taken in one pass, oldest first; by default each
  // through WriteMessage.
  virtual void WriteMessages(const TLogMessages& messages);
  void Execute() override;

 private:
  THvThreadLog& log_;
};

// A log whose messages are queued by the callers and written by a thread.
class THvThreadLog : public THvLog {
 public:
  // The longest wait for the writer thread when the log is deactivated.
  static constexpr int64_t kStopTimeoutMs = 30000;
  // The most messages the queue holds; a caller that finds it full waits
  // for the writer to take them, so memory stays bounded and nothing is lost.
  static constexpr std::size_t kQueueCapacity = 65536;

  ~THvThreadLog() override;
  // The inherited step, then Event is reset.
  void Activate() override;
  // The inherited step (later messages are refused), then the writer is
  // stopped, awaited up to kStopTimeoutMs and always joined.
  void Deactivate() override;

  // Signalled after a message was queued (manual reset).
  platform::TEvent& Event() { return event_; }
  TLogMessageQueue& Queue() { return queue_; }
  THvLogThread* Thread() { return thread_.get(); }

 protected:
  THvThreadLog() = default;
  // Pushes the message under the queue's lock (waiting while the queue is
  // full), then signals Event. A message that meets a deactivation begun
  // since it was accepted is refused, so none is left behind unwritten.
  void DoLog(std::unique_ptr<THvLogMessage> message) override;
  // Creates and starts the writer thread.
  virtual std::unique_ptr<THvLogThread> CreateThread() = 0;
  void StartThread();
  void StopThread();

 private:
  platform::TEvent event_{platform::ResetMode::Manual, false};
  TLogMessageQueue queue_{kQueueCapacity};
  std::atomic<int> logging_{0};  // DoLog calls under way; Deactivate waits for them
  std::unique_ptr<THvLogThread> thread_;
};

// "Invalid log path: <folder>": the log folder cannot be made. Reason is the
// system's reason, for the messages that tell a user what to change.
class ELogPathError : public ELogError {
 public:
  ELogPathError(const std::string& folder, std::string reason)
      : ELogError("Invalid log path: " + folder), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// Writes messages into the log folder, one file at a time, rolling to a new
// file when the current one reached MaxSizeKB or the day changed. Names are
// "<Prefix>_yyyy_mm_dd_NNNN.log" with the first free number of the day.
class THvLogFileWriter {
 public:
  explicit THvLogFileWriter(const platform::Clock& clock = platform::SystemClock::Instance());
  virtual ~THvLogFileWriter();
  THvLogFileWriter(const THvLogFileWriter&) = delete;
  THvLogFileWriter& operator=(const THvLogFileWriter&) = delete;

  // "$(APP_PATH)" (case-sensitive) at the start becomes the program folder
  // without its trailing "/", and any "\" after it a "/"; any other path is
  // answered unchanged.
  static std::string ExpandPath(const std::string& path);

  // The folder as configured, without a trailing delimiter.
  const std::string& Path() const { return path_; }
  // Sets Path and Folder when value differs; raises ELogPathError
  // "Invalid log path: <folder>" when the folder cannot be created.
  void SetPath(const std::string& value);
  // The expanded Path.
  const std::string& Folder() const { return folder_; }

  int32_t MaxSizeKB = 1024;  // 0 or less: no size limit
  bool NewEveryDay = true;
  std::string Prefix;
  bool TextMode = false;  // false: binary form
  // The date on which the current file was opened.
  platform::TDateTime OpenedDate() const { return openedDate_; }
  bool IsOpen() const { return stream_ != nullptr; }

  // The first free name of today in Folder (no folder part); "" when all 10000 exist.
  virtual std::string NewFileName();
  // True when the open file reached MaxSizeKB (its size is counted as it is
  // written), the day changed, or the file was removed from its folder.
  virtual bool NeedsNewFile();
  // Folder with a trailing delimiter, then NewFileName.
  std::string FullFileName();
  // Creates a new file under the first free name when none is open (a name
  // taken meanwhile, by a link too, is skipped); false when that failed.
  bool Open();
  void Close();
  // Appends the message (text or binary form), rolling over first when due.
  // With no open file it tries to open one, so logging resumes once the
  // folder can be written again. Failures go to stderr, never to the caller.
  void Write(const THvLogMessage& message);
  // Appends the messages in order as Write does, each file's share in one
  // write call. The size limit is checked before each message; the day and
  // the file's presence once for the batch.
  void WriteBatch(const TLogMessages& messages);
  // The name of the open file, "" when none.
  const std::string& FileName() const { return fileName_; }

 private:
  void Report(const std::string& what);

  const platform::Clock& clock_;
  std::string path_;
  std::string folder_;
  // Makes sure a file is open for the next message, rolling over when due;
  // false when none can be opened (the message is dropped).
  bool Prepare(bool checkFile);
  // Writes out the bytes gathered for the open file.
  void Flush();

  std::unique_ptr<platform::TFileStream> stream_;
  int64_t size_ = 0;               // bytes in the open file, counted as written
  platform::TMemoryStream batch_;  // bytes gathered for the open file, not written yet
  std::string fileName_;
  platform::TDateTime openedDate_ = 0;
  bool wasOpened_ = false;  // Open was called since the last Close: the log is in use
  bool failing_ = false;    // the last attempt failed and was reported
};

// The service's rolling log file.
class THvFileLog : public THvThreadLog {
 public:
  explicit THvFileLog(const platform::Clock& clock = platform::SystemClock::Instance());
  // Deactivates first when still active.
  ~THvFileLog() override;

  // Opens a new file, then starts the writer thread.
  void Activate() override;
  // Stops the writer (which first writes what was queued), then closes the file.
  void Deactivate() override;

  using THvLog::Log;
  // A message stamped with the clock's local time, handed to THvLog::Log.
  void Log(std::string text, THvLogType type = THvLogType::ltGeneral,
           THvLogPriority priority = THvLogPriority::lpNormal);
  // Log of platform::Format(format, args); raises EConvertError on a bad format.
  void LogFmt(std::string_view format, std::initializer_list<platform::TVariant> args,
              THvLogType type = THvLogType::ltGeneral, THvLogPriority priority = THvLogPriority::lpNormal);

  THvLogFileWriter& Writer() { return *writer_; }
  bool DebugLogging() const { return debugLogging_.load(); }
  void SetDebugLogging(bool value) { debugLogging_.store(value); }

 protected:
  // Active, and debug messages only with DebugLogging.
  bool Accept(const THvLogMessage& message) override;
  std::unique_ptr<THvLogMessage> CreateMessage() override;
  std::unique_ptr<THvLogThread> CreateThread() override;
  virtual void FreeWriter();

 private:
  const platform::Clock& clock_;
  std::unique_ptr<THvLogFileWriter> writer_;
  std::atomic<bool> debugLogging_{false};
};

// The file log's writer thread: passes each message to the log's Writer.
class THvFileLogThread : public THvLogThread {
 public:
  explicit THvFileLogThread(THvFileLog& log) : THvLogThread(log), fileLog_(log) {}

 protected:
  void WriteMessage(const THvLogMessage& message) override { fileLog_.Writer().Write(message); }
  void WriteMessages(const TLogMessages& messages) override { fileLog_.Writer().WriteBatch(messages); }

 private:
  THvFileLog& fileLog_;
};

}  // namespace kestrin::common
