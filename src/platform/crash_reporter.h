#pragma once
// The process's crash reporter. Code hands it the exceptions nobody else can
// handle; fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) reach it
// too. Each report holds the exception class, the message, the thread and a
// backtrace. Registered action handlers store the report (the service writes
// report files); with no handler taking it, the report goes to stderr.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace kestrin::platform {

// The action code of a reported exception.
inline constexpr int kCrashActionReport = 1;

// Told of an action with the report text; sets handled to take the action over.
using TExceptionActionHandler = std::function<void(int action, const std::string& reportText, bool& handled)>;

// A failure that stands for the general "Exception" of the design rather than
// a class of its own; derive from it to have logs and reports name it so.
class EGeneralException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The class name of e without its namespace ("EDatafeedShutdown"), as logs
// and reports show it: a general failure (std::exception, std::runtime_error
// or an EGeneralException) is named "Exception".
std::string ExceptionClassName(const std::exception& e);

// The report text of an exception: class, message, thread and the backtrace
// of the calling thread, lines ended by CR LF.
std::string BuildExceptionReport(const std::string& className, const std::string& message);

// Registers handler; answers the id that unregisters it.
int RegisterExceptionActionHandler(TExceptionActionHandler handler);
void UnregisterExceptionActionHandler(int id);

// Reports the exception (the one being handled when none is given) to the
// handlers in registration order until one takes it; otherwise to stderr.
// Never raises: a failing handler is reported on stderr.
void HandleException(const std::exception_ptr& e = std::current_exception());

// Creates base + five digits (00001 upwards) + "." + extension, taking the
// first name that does not exist (exclusive create, so two reports never take
// one name), and writes content into it. Answers the file's name; raises
// std::runtime_error when no name is free or the file cannot be written.
std::string WriteNumberedFile(const std::string& base, const std::string& extension, const std::string& content);

// The report file name base "<folder>/d_exception_report_ddmmyyyy_" for a
// local date-time.
std::string ExceptionReportBase(const std::string& folder, double localNow);

// The header line "<title> :: ddd dd mmm yyyy, hh:nn:ss:zzz".
std::string ExceptionReportHeader(const std::string& title, double localNow);

// Installs handlers of the fatal signals that write a report file into folder
// (same names and layout as the exception reports, titled title), then let
// the signal end the process as it would have. Calling again replaces the
// folder and title. The handler itself allocates nothing and locks nothing.
void InstallFatalSignalHandlers(const std::string& folder, const std::string& title);
// Gives the fatal signals back their default action.
void RemoveFatalSignalHandlers();

}  // namespace kestrin::platform
