// The kestrin program: the data-feed service. Run without switches it is the
// service itself, in the foreground (systemd runs it so); "INSTALL" and
// "UNINSTALL" (with "-" or "/", any letter case) register or remove its
// systemd unit, and "SILENT" keeps those two quiet.
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/data_feed_ntsvc.h"
#include "platform/crash_reporter.h"
#include "platform/daemon.h"
#include "platform/program_folder.h"
#include "platform/systemd.h"

namespace {

using kestrin::app::TntsvcDataFeed;
namespace platform = kestrin::platform;

// The service stop waits up to 15 s for the feeder and 30 s for the log writer.
constexpr int kStopTimeoutSec = 60;

struct TCommandLine {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
};

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word.empty() || (word[0] != '-' && word[0] != '/')) continue;
    word.erase(0, 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    if (word == "INSTALL") line.install = true;
    if (word == "UNINSTALL") line.uninstall = true;
    if (word == "SILENT") line.silent = true;
  }
  return line;
}

// The program file as systemd is to start it.
std::string ProgramFile() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void EventLog(int priority, const std::string& text) {
  syslog(priority, "%s", text.c_str());
}

int Register(const TCommandLine& line) {
  platform::TSystemdInstaller installer;
  try {
    if (line.install) {
      platform::TServiceUnit unit;
      unit.Name = TntsvcDataFeed::kServiceName;
      unit.Description = TntsvcDataFeed::kDisplayName;
      unit.ExecPath = ProgramFile();
      unit.WorkingDirectory = platform::ProgramFolder();
      unit.StopTimeoutSec = kStopTimeoutSec;
      installer.Install(unit);
      if (!line.silent) std::printf("Service installed successfully\n");
    } else {
      installer.Uninstall(TntsvcDataFeed::kServiceName);
      if (!line.silent) std::printf("Service uninstalled successfully\n");
    }
    return EXIT_SUCCESS;
  } catch (const std::exception& e) {
    std::string text = std::string("Service \"") + TntsvcDataFeed::kServiceName + "\" failed to " +
                       (line.install ? "install" : "uninstall") + " with error: \"" + e.what() + "\"";
    EventLog(LOG_ERR, text);
    if (!line.silent) std::fprintf(stderr, "%s\n", text.c_str());
    return EXIT_FAILURE;
  }
}

// Under systemd, a stop while the system is going down is a shutdown.
bool SystemIsStopping() {
  if (!platform::RunningUnderSystemd()) return false;
  std::string state;
  try {
    platform::TSystemdInstaller().RunSystemctl({"is-system-running"}, &state);
  } catch (const std::exception&) {
    return false;
  }
  return state.rfind("stopping", 0) == 0;
}

int RunService() {
  platform::TDaemonControl control;
  control.IsSystemShutdown = SystemIsStopping;
  control.Start();
  TntsvcDataFeed service([&control] { control.Post(platform::TServiceControl::Stop); });
  try {
    service.Create();
    if (!service.Start()) throw std::runtime_error("The service did not start");
  } catch (const std::exception& e) {
    EventLog(LOG_ERR, std::string("Service failed to start: ") + e.what());
    std::fprintf(stderr, "%s\n", e.what());
    try {
      service.Destroy();
    } catch (const std::exception&) {
    }
    return EXIT_FAILURE;
  }
  platform::SdNotify("READY=1");
  EventLog(LOG_INFO, "Service started");
  platform::TServiceControl why = control.Wait();
  platform::SdNotify("STOPPING=1");
  int result = EXIT_SUCCESS;
  try {
    if (why == platform::TServiceControl::Shutdown)
      service.Shutdown();
    else
      service.Stop();
  } catch (const std::exception& e) {
    platform::HandleException(std::current_exception());
    EventLog(LOG_ERR, std::string("Service failed to stop: ") + e.what());
    result = EXIT_FAILURE;
  }
  service.Destroy();
  platform::RemoveFatalSignalHandlers();
  control.Finish();
  EventLog(LOG_INFO, "Service stopped");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Tests and side-by-side installations give the program a folder of its own.
  if (const char* folder = std::getenv("KESTRIN_PROGRAM_FOLDER"); folder && *folder)
    platform::SetProgramFolder(folder);
  openlog("kestrin", LOG_PID, LOG_DAEMON);
  TCommandLine line = ParseCommandLine(argc, argv);
  int result = (line.install || line.uninstall) ? Register(line) : RunService();
  closelog();
  return result;
}
