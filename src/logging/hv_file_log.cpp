/*
 * Logs messages to numbered daily files through a background writer thread. Callers hand messages
 * to the log, which queues them while active and sets an event; the thread wakes, takes the whole
 * queue under its lock and writes each message. The file writer encodes messages into a memory
 * batch, as text or in stream form, and writes the batch in one call. It rolls to a new file when
 * the size limit, a new day or removal of the open file calls for it. Troubles of the log itself
 * go to stderr, once per run of failures.
 */
#include "logging/hv_file_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include "platform/ascii_text.h"
#include "platform/fd_io.h"
#include "platform/format.h"
#include "platform/program_folder.h"
#include "platform/system_error.h"

namespace kestrin::common {

namespace fs = std::filesystem;

namespace {

// The log cannot log its own troubles; they go to stderr, which the service
// manager keeps in its journal.
void ReportOnStderr(const std::string& text) {
  std::fprintf(stderr, "kestrin log: %s\n", text.c_str());
  std::fflush(stderr);
}

// For example, 7 gives "0007", the number part of a log file name.
std::string FourDigits(int n) { return platform::ZeroPad(n, 4); }

}  // namespace

// --- THvLogThread

void THvLogThread::Execute() {
  for (;;) {
    // Index 0 is the stop event and index 1 the log's message event.
    const int which = platform::WaitForAny({&StopEvent(), &log_.Event()}, platform::kInfinite);
    // Decided before taking the queue: a stop that arrives while this pass
    // writes finds the stop event set on the next wait, and that last pass
    // writes everything queued before the stop.
    const bool stopping = which == 0 || Terminated();
    TLogMessages pending;
    {
      // The event is reset while the queue lock is held, so a push that follows sets it again and
      // wakes the next pass; resetting after unlocking could clear that wake-up and leave its
      // message queued.
      auto queue = log_.Queue().Lock();
      pending = queue.TakeAll();
      log_.Event().ResetEvent();
    }
    if (!pending.empty()) WriteMessages(pending);
    if (stopping) return;
  }
}

void THvLogThread::WriteMessages(const TLogMessages& messages) {
  for (const auto& message : messages) {
    // Each message is guarded on its own, so one that fails is reported and the rest still go out.
    try {
      if (message) WriteMessage(*message);
    } catch (const std::exception& e) {
      ReportOnStderr(std::string("a message could not be written: ") + e.what());
    }
  }
}

// --- THvThreadLog

THvThreadLog::~THvThreadLog() { StopThread(); }

void THvThreadLog::Activate() {
  THvLog::Activate();
  // Clears a wake-up left over from an earlier active period.
  event_.ResetEvent();
}

void THvThreadLog::Deactivate() {
  THvLog::Deactivate();
  // A caller that was accepted just before is let finish its push, so the
  // writer's last pass finds its message.
  for (int busy = logging_.load(); busy != 0; busy = logging_.load()) logging_.wait(busy);
  // Stopping only after the wait means the writer's final pass sees every accepted message.
  StopThread();
}

void THvThreadLog::DoLog(std::unique_ptr<THvLogMessage> message) {
  // The counter rises before Active is tested, so Deactivate either waits for this call or this
  // call finds the log inactive and drops the message.
  logging_.fetch_add(1);
  if (Active()) {
    queue_.Push(std::move(message));
    event_.SetEvent();
  }
  // The last caller out wakes a Deactivate waiting for the count to reach zero.
  if (logging_.fetch_sub(1) == 1) logging_.notify_all();
}

void THvThreadLog::StartThread() { thread_ = CreateThread(); }

// A slow thread is reported on stderr, then still waited for without limit before it is freed.
void THvThreadLog::StopThread() {
  if (!thread_) return;
  thread_->Stop();
  if (!thread_->WaitFor(kStopTimeoutMs)) {
    ReportOnStderr("the writer thread did not end within " + std::to_string(kStopTimeoutMs) + " ms; waiting for it");
  }
  thread_->Join();
  thread_.reset();
}

// --- THvLogFileWriter

THvLogFileWriter::THvLogFileWriter(const platform::Clock& clock) : clock_(clock) {}

THvLogFileWriter::~THvLogFileWriter() = default;

std::string THvLogFileWriter::ExpandPath(const std::string& path) {
  // For example, with the program in /opt/app/, "$(APP_PATH)\logs" becomes "/opt/app/logs".
  static const std::string token = "$(APP_PATH)";
  // Only a leading token is expanded; anywhere else it stays as written.
  if (path.compare(0, token.size(), token) != 0) return path;
  std::string folder = platform::ProgramFolder();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Settings written on the old platform join the folder with "\".
  std::string rest = path.substr(token.size());
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return folder + rest;
}

void THvLogFileWriter::SetPath(const std::string& value) {
  if (value == path_) return;
  std::string path = value;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // Trailing separators are stripped, so "logs/" and "logs\" store the same path as "logs".
  path_ = path;
  folder_ = ExpandPath(path_);
  // An empty folder leaves file names relative to the working directory, with nothing to create.
  if (folder_.empty()) return;
  std::error_code made;
  // The creation error only feeds the message; the folder counts as usable whenever it is a
  // directory afterwards.
  fs::create_directories(folder_, made);
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    throw ELogPathError(folder_, made ? platform::SystemErrorMessage(made.value()) : std::string("Not a folder"));
  }
}

std::string THvLogFileWriter::NewFileName() {
  const std::string date = platform::FormatDateTime("yyyy_mm_dd", clock_.Now());
  // With Prefix "feed" the names run feed_, then the date, then _0000.log, _0001.log and on up to
  // _9999.log.
  const std::string stem = Prefix.empty() ? date + "_" : Prefix + "_" + date + "_";
  const std::string base = folder_.empty() ? std::string() : folder_ + "/";
  std::error_code ec;
  for (int n = 0; n <= 9999; ++n) {
    std::string name = stem + FourDigits(n) + ".log";
    // symlink_status counts a dangling link as existing too, so its name is skipped.
    if (!fs::exists(fs::symlink_status(base + name, ec))) return name;
  }
  // An empty name means all 10000 numbers for the day are taken.
  return {};
}

std::string THvLogFileWriter::FullFileName() {
  std::string name = NewFileName();
  if (name.empty()) return {};
  return folder_.empty() ? name : folder_ + "/" + name;
}

bool THvLogFileWriter::NeedsNewFile() {
  if (!stream_) return false;
  // A MaxSizeKB of 0 or less means no limit; 1024 rolls once size_ reaches 1048576 bytes.
  if (MaxSizeKB > 0 && size_ >= int64_t{MaxSizeKB} * 1024) return true;
  struct stat st {};
  // A link count of 0 means the open file has been removed from its folder.
  if (::fstat(stream_->Handle(), &st) == 0 && st.st_nlink == 0) return true;  // removed: its lines would be lost
  // The floored time is compared with the floored time taken at open, so any later day rolls the
  // file.
  return NewEveryDay && std::floor(clock_.Now()) > openedDate_;
}

bool THvLogFileWriter::Open() {
  // Set even when opening fails, so Prepare keeps retrying on later messages until Close.
  wasOpened_ = true;
  if (stream_) return true;
  // The name is only a guess until the file is made: anything that appears
  // under it in the meantime (a file, or a link planted to make the service
  // empty its target) is left alone and the next free number is taken.
  for (int attempt = 0; attempt <= 9999; ++attempt) {
    const std::string name = FullFileName();
    if (name.empty()) break;
    try {
      stream_ = std::make_unique<platform::TFileStream>(name, platform::FileMode::CreateNew);
    } catch (const platform::EFileExists&) {
      continue;
    } catch (const platform::EStreamError& e) {
      Report(e.what());
      return false;
    }
    // Appended to only: every write lands at the end, where size_ counts.
    const int flags = ::fcntl(stream_->Handle(), F_GETFL);
    // If the flags cannot be read, the file stays open without O_APPEND.
    if (flags >= 0) ::fcntl(stream_->Handle(), F_SETFL, flags | O_APPEND);
    size_ = 0;
    fileName_ = name;
    openedDate_ = std::floor(clock_.Now());
    // A good open clears the failure state, so the next failure is reported again.
    failing_ = false;
    return true;
  }
  Report("no free file name left for today in " + folder_);
  return false;
}

void THvLogFileWriter::Close() {
  Flush();
  stream_.reset();
  fileName_.clear();
  // Clearing wasOpened_ stops Prepare from reopening a closed log.
  wasOpened_ = false;
}

bool THvLogFileWriter::Prepare(bool checkFile) {
  if (!stream_) {
    // Opened once and lost (a failed roll-over): try again for this message.
    return wasOpened_ && Open();
  }
  // The size limit is checked for every message; NeedsNewFile, with its fstat and clock read, only
  // when checkFile is set.
  const bool full = MaxSizeKB > 0 && size_ >= int64_t{MaxSizeKB} * 1024;
  if (full || (checkFile && NeedsNewFile())) {
    // The batch still belongs to the old file, so it is written there before that file is dropped.
    Flush();
    stream_.reset();
    fileName_.clear();
    return Open();
  }
  return true;
}

void THvLogFileWriter::Flush() {
  if (batch_.Bytes().empty()) return;
  // With no stream the else branch runs: the bytes are dropped and failing_ is cleared.
  if (stream_ && !platform::WriteAll(stream_->Handle(), batch_.Bytes().data(), batch_.Bytes().size())) {
    const int error = errno;
    Report("cannot write to " + fileName_ + ": " + platform::SystemErrorMessage(error));
  } else {
    failing_ = false;
  }
  // Cleared after a failed write too, so those bytes are not retried.
  batch_.Clear();
}

void THvLogFileWriter::Write(const THvLogMessage& message) {
  if (!Prepare(true)) return;
  // size_ grows by just this message's bytes.
  const int64_t before = batch_.Size();
  if (TextMode) {
    message.WriteText(batch_);
  } else {
    message.SaveToStream(batch_);
  }
  size_ += batch_.Size() - before;
  Flush();
}

void THvLogFileWriter::WriteBatch(const TLogMessages& messages) {
  bool first = true;
  for (const auto& message : messages) {
    if (!message) continue;
    // Only the first message of a batch runs the full file checks; the rest check the size limit
    // alone, and a message with no file to go to is skipped.
    if (!Prepare(first)) continue;
    first = false;
    const int64_t before = batch_.Size();
    try {
      if (TextMode) {
        message->WriteText(batch_);
      } else {
        message->SaveToStream(batch_);
      }
    } catch (const std::exception& e) {
      // Cutting the batch back drops the failed message's partial bytes, so it holds whole
      // messages only.
      batch_.SetSize(before);
      batch_.SetPosition(before);
      ReportOnStderr(std::string("a message could not be written: ") + e.what());
      continue;
    }
    size_ += batch_.Size() - before;
  }
  Flush();
}

void THvLogFileWriter::Report(const std::string& what) {
  if (failing_) return;  // one report per run of failures
  failing_ = true;
  ReportOnStderr(what);
}

// --- THvFileLog

THvFileLog::THvFileLog(const platform::Clock& clock)
    : clock_(clock), writer_(std::make_unique<THvLogFileWriter>(clock)) {}

THvFileLog::~THvFileLog() {
  // Deactivate may raise; the error is reported and teardown goes on.
  if (Active()) {
    try {
      Deactivate();
    } catch (const std::exception& e) {
      ReportOnStderr(std::string("closing the log failed: ") + e.what());
    }
  }
  // The writer is freed only after the thread has ended.
  StopThread();
  FreeWriter();
}

void THvFileLog::Activate() {
  THvThreadLog::Activate();
  // Opened before the thread starts; a failed open is reported and retried on later messages.
  writer_->Open();
  StartThread();
}

void THvFileLog::Deactivate() {
  THvThreadLog::Deactivate();
  // Closed after the thread has stopped, so its last pass has run before the batch is flushed and
  // the file released.
  writer_->Close();
}

void THvFileLog::Log(std::string text, THvLogType type, THvLogPriority priority) {
  auto message = std::make_unique<THvTWLogMessage>();
  message->Time = clock_.Now();
  message->Text = std::move(text);
  message->Priority = priority;
  message->LogType = type;
  THvLog::Log(std::move(message));
}

void THvFileLog::LogFmt(std::string_view format, std::initializer_list<platform::TVariant> args, THvLogType type,
                        THvLogPriority priority) {
  Log(platform::Format(format, args), type, priority);
}

bool THvFileLog::Accept(const THvLogMessage& message) {
  if (!Active()) return false;
  const auto* tw = dynamic_cast<const THvTWLogMessage*>(&message);
  // Debug messages of the THvTWLogMessage class are dropped unless DebugLogging is on; every other
  // message passes while the log is active.
  return !(tw != nullptr && !DebugLogging() && tw->LogType == THvLogType::ltDebug);
}

std::unique_ptr<THvLogMessage> THvFileLog::CreateMessage() { return std::make_unique<THvTWLogMessage>(); }

std::unique_ptr<THvLogThread> THvFileLog::CreateThread() { return StartOwnedThread<THvFileLogThread>(*this); }

void THvFileLog::FreeWriter() { writer_.reset(); }

}  // namespace kestrin::common
