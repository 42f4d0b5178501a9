/*
 * Reports crashes along two paths. A caught exception goes through HandleException. It builds a
 * text report of class, message, thread and backtrace, and offers it to the registered handlers in
 * registration order until one sets handled; otherwise the report is printed to stderr. The
 * handler list is guarded by one mutex, and per-entry call counts let Unregister wait out calls
 * running on other threads. A fatal signal goes to FatalSignalHandler, which reads only globals
 * filled in advance by InstallFatalSignalHandlers. It writes a numbered report file, or stderr,
 * then raises the signal again.
 */
#include "platform/crash_reporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/date_time.h"
#include "platform/fd_io.h"
#include "platform/system_error.h"

namespace kestrin::platform {

namespace {

// This is the most frames captured, on both the exception path and the signal path.
constexpr int kMaxFrames = 64;
// Report numbers are five digits, so numbers 1 to 99999 are tried for one base name.
constexpr int kReportDigits = 5;
constexpr int kMaxReportNumber = 99999;

// HandleException copies the shared pointer, so the callable stays alive for its call even if the
// entry is erased meanwhile.
struct HandlerEntry {
  int id;
  std::shared_ptr<const TExceptionActionHandler> handler;
  int calls = 0;  // calls under way; Unregister waits for them
};

// This is notified after every handler call ends. Unregister waits on it, together with
// HandlersMutex, for a call count to reach zero.
std::condition_variable& CallsEnded() {
  static std::condition_variable cv;
  return cv;
}

// The handlers the calling thread is inside of: unregistering one of them
// from within cannot wait for its own call.
thread_local std::vector<int> tCallingHandlers;

std::mutex& HandlersMutex() {
  static std::mutex m;
  return m;
}

std::vector<HandlerEntry>& Handlers() {
  static std::vector<HandlerEntry> handlers;
  return handlers;
}

// The first id handed out is 1, and each registration takes the next one.
int& NextHandlerId() {
  static int id = 0;
  return id;
}

std::string Demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which std::free releases. On a nonzero status the
  // mangled name is returned as is.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

// For "kestrin::platform::EFoo<std::string>", the "::" inside the angle brackets is ignored
// because depth is 1 there. The result is "EFoo<std::string>".
std::string StripNamespace(const std::string& name) {
  // The last "::" outside template arguments.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (depth == 0 && name[i] == ':' && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

std::string ThreadDescription() {
  char name[32] = {};
  // This gives text such as "worker (id 1234)", where the number is the kernel thread id, not the
  // pthread handle.
  pthread_getname_np(pthread_self(), name, sizeof name);
  return std::string(name) + " (id " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ")";
}

std::string Backtrace() {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  std::string text;
  // backtrace_symbols returns one malloc'd block, freed once. When it fails, every frame prints as
  // "?".
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  for (int i = 0; i < count; ++i) {
    text += "  ";
    text += symbols ? symbols.get()[i] : "?";
    text += "\r\n";
  }
  return text;
}

// For example, 42 gives "00042".
std::string FiveDigits(int number) { return ZeroPad(number, kReportDigits); }

// ---- Fatal signals: everything below runs inside a signal handler and so
// uses only fixed buffers, plain arithmetic and async-signal-safe calls.

constexpr std::size_t kPathMax = 4096;
// The folder already ends in '/' (unless empty) and is written by InstallFatalSignalHandlers. The
// handler only reads it.
char gSignalFolder[kPathMax];
char gSignalTitle[256];
// The offset is taken at install time because localtime cannot be called inside a signal handler.
// Each later Install call takes it again.
long gUtcOffsetSeconds = 0;  // local time minus UTC, taken when installed
bool gSignalsInstalled = false;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// This stack is handed to sigaltstack so the handler has room to run even when the fault came from
// the thread's own stack running out.
alignas(16) char gAltStack[64 * 1024];

// The buffer always ends with a NUL after each add, and text that does not fit is silently
// dropped. Copying a SafeText copies the whole buffer, which the report-name loop relies on.
struct SafeText {
  char data[kPathMax + 256];
  std::size_t size = 0;
  void Add(const char* s) {
    while (*s && size + 1 < sizeof data) data[size++] = *s++;
    data[size] = 0;
  }
  void AddChar(char c) {
    if (size + 1 < sizeof data) data[size++] = c;
    data[size] = 0;
  }
  // Digits are produced least significant first, padded with '0' up to width, then written back in
  // reverse. AddNumber(7, 2) builds "7","0" and adds "07".
  void AddNumber(long value, int width) {
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 20);
    while (n < width) digits[n++] = '0';
    if (value < 0) AddChar('-');
    while (n > 0) AddChar(digits[--n]);
  }
};

struct CivilTime {
  long year, month, day, hour, minute, second, msec, weekday;  // weekday 0 = Sunday
};

CivilTime SafeLocalNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = static_cast<long long>(ts.tv_sec) + gUtcOffsetSeconds;
  // This is floor division, so times before 1970 work too. For secs = -1, days is -1 and rem is
  // 86399, giving 23:59:59.
  long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - days * 86400;
  CivilTime t{};
  t.hour = static_cast<long>(rem / 3600);
  t.minute = static_cast<long>(rem % 3600 / 60);
  t.second = static_cast<long>(rem % 60);
  t.msec = static_cast<long>(ts.tv_nsec / 1000000);
  // For days = 0, (0 + 11) % 7 = 4, which selects kDays[4], "Thu". For days = -1 it gives 3,
  // "Wed".
  t.weekday = static_cast<long>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Days since 1970-01-01 to the civil date (proleptic Gregorian).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  t.day = static_cast<long>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<long>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<long>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

const char* SignalMessage(int sig) {
  switch (sig) {
    case SIGSEGV: return "Segmentation fault";
    case SIGABRT: return "Aborted";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Floating-point exception";
    case SIGILL: return "Illegal instruction";
    default: return "Fatal signal";
  }
}

void FatalSignalHandler(int sig) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // errno is saved because open, close and the writes change it. It is restored before the signal
  // is raised again.
  int savedErrno = errno;
  CivilTime now = SafeLocalNow();
  SafeText base;
  base.Add(gSignalFolder);
  base.Add("d_exception_report_");
  base.AddNumber(now.day, 2);
  base.AddNumber(now.month, 2);
  base.AddNumber(now.year, 4);
  base.AddChar('_');
  int fd = -1;
  // O_EXCL never overwrites an earlier report, so the first number not yet taken is used. Any
  // error other than EEXIST stops the search, and the report then goes to stderr.
  for (int number = 1; number <= kMaxReportNumber && fd < 0; ++number) {
    SafeText name = base;
    name.AddNumber(number, kReportDigits);
    name.Add(".e");
    fd = ::open(name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fd = STDERR_FILENO;
  SafeText head;
  head.Add(gSignalTitle);
  head.Add(" :: ");
  head.Add(kDays[now.weekday]);
  head.AddChar(' ');
  head.AddNumber(now.day, 2);
  head.AddChar(' ');
  // month runs from 1 to 12, so one is subtracted to index kMonths.
  head.Add(kMonths[now.month - 1]);
  head.AddChar(' ');
  head.AddNumber(now.year, 4);
  head.Add(", ");
  head.AddNumber(now.hour, 2);
  head.AddChar(':');
  head.AddNumber(now.minute, 2);
  head.AddChar(':');
  head.AddNumber(now.second, 2);
  head.AddChar(':');
  head.AddNumber(now.msec, 3);
  head.Add("\r\n\r\nException class: ");
  head.Add(SignalName(sig));
  head.Add("\r\nMessage: ");
  head.Add(SignalMessage(sig));
  head.Add(" (signal ");
  head.AddNumber(sig, 1);
  head.Add(")\r\nThread: id ");
  head.AddNumber(static_cast<long>(::syscall(SYS_gettid)), 1);
  head.Add("\r\nBacktrace:\r\n");
  WriteAll(fd, head.data, head.size);
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  ::backtrace_symbols_fd(frames, count, fd);
  // stderr is never closed.
  if (fd != STDERR_FILENO) ::close(fd);
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND: the signal raised again now
  // takes its default action (core dump and end).
  ::raise(sig);
}

}  // namespace

// A plain std::exception, a std::runtime_error or anything derived from EGeneralException reports
// as "Exception". Any other type reports as its demangled name without namespaces, so
// std::out_of_range gives "out_of_range".
std::string ExceptionClassName(const std::exception& e) {
  const std::type_info& type = typeid(e);
  if (type == typeid(std::exception) || type == typeid(std::runtime_error) ||
      dynamic_cast<const EGeneralException*>(&e) != nullptr) {
    return "Exception";
  }
  return StripNamespace(Demangle(type.name()));
}

std::string BuildExceptionReport(const std::string& className, const std::string& message) {
  return "Exception class: " + className + "\r\nMessage: " + message + "\r\nThread: " + ThreadDescription() +
         "\r\nBacktrace:\r\n" + Backtrace();
}

// The entry starts with no calls under way. The returned id is what
// UnregisterExceptionActionHandler takes.
int RegisterExceptionActionHandler(TExceptionActionHandler handler) {
  std::lock_guard lock(HandlersMutex());
  int id = ++NextHandlerId();
  Handlers().push_back({id, std::make_shared<const TExceptionActionHandler>(std::move(handler))});
  return id;
}

// An unknown id returns at once. Waiting is skipped when this thread is inside the handler's own
// call, since its count would never reach zero while the wait lasts.
void UnregisterExceptionActionHandler(int id) {
  std::unique_lock lock(HandlersMutex());
  auto& handlers = Handlers();
  const auto find = [&] {
    return std::find_if(handlers.begin(), handlers.end(), [id](const HandlerEntry& e) { return e.id == id; });
  };
  auto it = find();
  if (it == handlers.end()) return;
  const bool fromWithin = std::find(tCallingHandlers.begin(), tCallingHandlers.end(), id) != tCallingHandlers.end();
  // A call under way on another thread ends before the handler is dropped,
  // so what it uses may be freed once this returns.
  if (!fromWithin) {
    CallsEnded().wait(lock, [&] {
      // The entry is looked up again after every wake-up because other erasures invalidate it. If
      // another thread removed it meanwhile, there is nothing left to erase.
      it = find();
      return it == handlers.end() || it->calls == 0;
    });
    if (it == handlers.end()) return;
  }
  handlers.erase(it);
}

void HandleException(const std::exception_ptr& e) {
  // A null e, or an exception not derived from std::exception, keeps this class name and an empty
  // message.
  std::string className = "unknown exception";
  std::string message;
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    className = ExceptionClassName(ex);
    message = ex.what();
  } catch (...) {}
  std::string report;
  try {
    report = BuildExceptionReport(className, message);
  } catch (...) {
    // If building the full report throws, the bare class and message are used instead.
    report = className + ": " + message;
  }
  std::vector<int> ids;
  {
    std::lock_guard lock(HandlersMutex());
    // Handlers run from a snapshot of ids taken under the lock, so none is called with the lock
    // held. One registered during the loop is not called.
    for (const auto& entry : Handlers()) ids.push_back(entry.id);
  }
  bool handled = false;
  for (int id : ids) {
    // Taken and marked as called under the lock: a handler unregistered
    // meanwhile is skipped, and one unregistered from now on waits for us.
    std::shared_ptr<const TExceptionActionHandler> handler;
    {
      std::lock_guard lock(HandlersMutex());
      for (auto& entry : Handlers()) {
        if (entry.id != id) continue;
        handler = entry.handler;
        ++entry.calls;
      }
    }
    if (!handler) continue;
    // The id is marked before the call so that Unregister from inside the handler does not wait on
    // itself. Both catch clauses fall through, so the pop always runs.
    tCallingHandlers.push_back(id);
    try {
      (*handler)(kCrashActionReport, report, handled);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "Crash report handler failed: %s\n", failure.what());
    } catch (...) {
      std::fprintf(stderr, "Crash report handler failed\n");
    }
    tCallingHandlers.pop_back();
    {
      std::lock_guard lock(HandlersMutex());
      for (auto& entry : Handlers()) {
        if (entry.id == id) --entry.calls;
      }
    }
    // The notify happens after the lock is released, and it wakes any Unregister waiting for this
    // count.
    CallsEnded().notify_all();
    // handled is passed by reference, and the first handler that sets it ends the loop. If none
    // sets it, the report goes to stderr.
    if (handled) return;
  }
  std::fprintf(stderr, "%s\n", report.c_str());
}

// This creates base + "00001." + extension, or the first higher number not yet taken, and returns
// the name it wrote. Any open error other than EEXIST throws, and a failed close counts as a
// failed write.
std::string WriteNumberedFile(const std::string& base, const std::string& extension, const std::string& content) {
  for (int number = 1; number <= kMaxReportNumber; ++number) {
    std::string name = base + FiveDigits(number) + "." + extension;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw std::runtime_error("Cannot create " + name + ": " + SystemErrorMessage(errno));
    }
    bool ok = WriteAll(fd, content.data(), content.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) throw std::runtime_error("Cannot write " + name);
    return name;
  }
  throw std::runtime_error("No free report file name for " + base);
}

std::string ExceptionReportBase(const std::string& folder, double localNow) {
  std::string base = folder;
  // An empty folder adds no slash, so the name is relative to the current directory.
  if (!base.empty() && base.back() != '/') base += '/';
  return base + "d_exception_report_" + FormatDateTime("ddmmyyyy", localNow) + "_";
}

std::string ExceptionReportHeader(const std::string& title, double localNow) {
  return title + " :: " + FormatDateTime("ddd dd mmm yyyy, hh:nn:ss:zzz", localNow);
}

// This can be called again to refresh the folder, title and UTC offset. The handlers and the
// alternate stack are set up only on the first call, and sigaltstack covers only the calling
// thread.
void InstallFatalSignalHandlers(const std::string& folder, const std::string& title) {
  std::string withSlash = folder;
  if (!withSlash.empty() && withSlash.back() != '/') withSlash += '/';
  std::snprintf(gSignalFolder, sizeof gSignalFolder, "%s", withSlash.c_str());
  std::snprintf(gSignalTitle, sizeof gSignalTitle, "%s", title.c_str());
  time_t now = std::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  gUtcOffsetSeconds = local.tm_gmtoff;
  if (gSignalsInstalled) return;
  // backtrace() loads its unwinder on first use; do it now, not in the handler.
  void* frames[2];
  ::backtrace(frames, 2);
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = FatalSignalHandler;
  // SA_ONSTACK makes the handler run on gAltStack.
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  gSignalsInstalled = true;
}

// This restores the default action for each fatal signal. A later Install call installs the
// handlers again.
void RemoveFatalSignalHandlers() {
  if (!gSignalsInstalled) return;
  for (int sig : kFatalSignals) ::signal(sig, SIG_DFL);
  gSignalsInstalled = false;
}

}  // namespace kestrin::platform
