#pragma once
// A program a test starts (the service, the fake server program), and the
// log files the service writes.
#include <chrono>
#include <string>

namespace kestrin::testing {

// A started program, killed and reaped when this goes while it still runs.
class ProgramProcess {
 public:
  // pid as SpawnProgram answers it (-1: not started).
  explicit ProgramProcess(int pid = -1) : pid_(pid) {}
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int sig);
  // Sends sig to the program's main thread alone, as a fault raises a fatal
  // signal in the thread it happens in. One sent to the whole process may
  // land on a thread that is ending, where a ThreadSanitizer build's runtime
  // crashes as it runs the handler.
  void SignalMainThread(int sig);
  // Sends sig and answers the milliseconds until the program ended (it is
  // not reaped: Wait still gives its status); -1 when it did not end in 30 s
  // (in a sanitizer build kSlowdown times as long).
  double SignalAndTimeExit(int sig);
  // The wait status once the program ended within the deadline; -1 otherwise.
  int Wait(std::chrono::seconds deadline = std::chrono::seconds(30));

 protected:
  void SetPid(int pid) { pid_ = pid; }

 private:
  int pid_ = -1;
  bool exited_ = false;
};

// Every ".log" file of the folder, oldest name first, as one text.
std::string ReadLogs(const std::string& folder);
// True once the logs of the folder hold text, within 20 s.
bool LogsHold(const std::string& folder, const std::string& text);
// Checks that the service's four stop lines stand in the log in order.
void ExpectStopLines(const std::string& log);

}  // namespace kestrin::testing
