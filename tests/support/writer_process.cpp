/*
 * Runs a shell that opens path on descriptor 3 and then becomes sleep. HoldsFile compares the
 * child's /proc fd 3 link with path, and Stop kills the child and reaps it.
 */
#include "support/writer_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace kestrin::testing {

WriterProcess::WriterProcess(const std::string& path, const std::string& folder) : path_(path) {
  // The argument "sh" fills $0, so path arrives as $1.
  pid_ = SpawnProgram({"/bin/sh", "-c", "exec 3>>\"$1\"; exec sleep 300", "sh", path}, {}, folder);
}

bool WriterProcess::HoldsFile() const {
  char target[4096] = {};
  const std::string link = "/proc/" + std::to_string(pid_) + "/fd/3";
  const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
  return n > 0 && std::string(target, static_cast<std::size_t>(n)) == path_;
}

void WriterProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Later calls, including the destructor's, then return at once.
  pid_ = -1;
}

}  // namespace kestrin::testing
