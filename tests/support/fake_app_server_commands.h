#pragma once
// The line commands of the standalone fake application server: a person at
// its standard input sends the server's control messages (SHUTDOWN,
// RECONNECT, DF_CAPTURE_REQUEST and the booking-file requests) to the
// connected data feeders and changes how the server answers.
#include <string>

#include "fake_app_server.h"

namespace kestrin::testing {

class TFakeServerConsole {
 public:
  // The sender part of every subject the console publishes.
  static constexpr const char* kSender = "Admin";

  explicit TFakeServerConsole(TFakeAppServer& server) : server_(server) {}

  // The capture-jobs file (FakeCaptureJobsHelp) that "capture" reads again
  // before each request, so that an edit applies at once; "" for none.
  // Reads it now; raises std::runtime_error for a file that is not
  // understood.
  void SetCaptureJobsFile(const std::string& path);

  // The command list, one line per command.
  static std::string Help();
  // Runs one command line; answers what to print (lines ending in "\n",
  // "" for an empty line). A wrong command answers an error line and
  // changes nothing. Sets quit for "quit" and "exit".
  std::string Run(const std::string& line, bool& quit);

 private:
  // Publishes MSG.DEFAULT.Admin.<id>.<name> with data to every target client.
  std::string SendToClients(const std::string& name, const client::TWireValues& args, const std::string& data = "");

  // Reads the capture-jobs file into the server; answers how many jobs.
  std::size_t LoadCaptureJobs();

  TFakeAppServer& server_;
  std::string target_;  // "" for every messaging client
  std::string jobsFile_;
};

}  // namespace kestrin::testing
