#pragma once
// Another process that holds a file open for writing, as a booking system
// does while it is still writing a booking.
#include <string>

namespace kestrin::testing {

// A child process that opens path for appending (as its descriptor 3) and
// holds it until it is stopped; folder is its working folder.
class WriterProcess {
 public:
  WriterProcess(const std::string& path, const std::string& folder);
  ~WriterProcess() { Stop(); }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // True once the process holds the file open.
  bool HoldsFile() const;
  // Ends the process and waits for it: its file is closed on return.
  void Stop();
  // The child's pid; -1 when it could not be started or has been stopped.
  int Pid() const { return pid_; }

 private:
  std::string path_;
  int pid_ = -1;
};

}  // namespace kestrin::testing
