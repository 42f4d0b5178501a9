// The kestrin program: the data-feed service. Run without switches it is the
// service itself, in the foreground (systemd runs it so); "INSTALL" and
// "UNINSTALL" (with "-" or "/", any letter case) register or remove its
// systemd unit, "USER" NAME makes the installed service run as that account,
// "SILENT" keeps those two quiet, and "--help" ("-h", "/?") prints what the
// program does and its exit statuses.
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/data_feed_ntsvc.h"
#include "app/exit_status.h"
#include "capture/capture_worker.h"
#include "client/base_client_kbm_cli.h"
#include "datafeed/selective_adapters.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/daemon.h"
#include "platform/file_system.h"
#include "platform/program_folder.h"
#include "platform/systemd.h"
#include "readers/all_readers.h"

namespace {

using kestrin::app::kExitFailed;
using kestrin::app::kExitStopped;
using kestrin::app::kExitStoppedOnFault;
using kestrin::app::TntsvcDataFeed;
namespace datafeed = kestrin::datafeed;
namespace platform = kestrin::platform;

// The service stop waits up to 15 s for the feeder and 30 s for the log writer.
constexpr int kStopTimeoutSec = 60;

struct TCommandLine {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool help = false;
  // The account named after -user; missingUser when -user ends the line.
  std::optional<std::string> user;
  bool missingUser = false;
};

const char* const kHelp =
    "Usage: kestrin [-install [-user NAME] | -uninstall] [-silent]\n"
    "       kestrin --help\n"
    "\n"
    "The Tarnwick Data Feed service. Without switches it runs in the foreground\n"
    "until SIGTERM, SIGINT or SIGHUP (systemd runs it so): it reads\n"
    "\"kestrin.ini\" from the program folder (written with its defaults when\n"
    "missing, which reach no server: the start then names the keys to set),\n"
    "logs to the log folder of its settings and keeps the connection to the\n"
    "application server. What it cannot use in \"kestrin.ini\" or in the\n"
    "variables below it names on standard error and in its log.\n"
    "\n"
    "  -install     write the systemd unit ntsvcTWDataFeed.service and enable it;\n"
    "               the unit starts this program file in its folder (the program\n"
    "               folder), so install the program where it is to stay first\n"
    "  -user NAME   with -install: the service runs as the account NAME instead\n"
    "               of root; it must be able to write the program folder and read\n"
    "               (and move) the files of the watched folders\n"
    "  -uninstall   stop, disable and remove that unit\n"
    "  -silent      print nothing for -install and -uninstall\n"
    "  --help, -h   print this text\n"
    "Switches may also begin with \"/\" and are read in any letter case.\n"
    "\n"
    "Environment:\n"
    "  KESTRIN_PROGRAM_FOLDER    the program folder (default: the folder of the\n"
    "                            program file); -install writes it into the unit\n"
    "  KESTRIN_SYSTEMD_UNIT_DIR  unit folder for -install (/etc/systemd/system)\n"
    "  KESTRIN_SYSTEMCTL         systemctl program for -install and -uninstall\n"
    "  KESTRIN_LOST_CONNECTION_RETRY  seconds (0 to 300) to wait after a lost\n"
    "                            server connection instead of 300 (for tests)\n"
    "  KESTRIN_RUN_INTERVAL      seconds (0 to 30) between two trawls of a\n"
    "                            watched folder instead of 30 (for tests)\n"
    "  KESTRIN_READY_DELAY       seconds (0 to 10) from a folder's listing to its\n"
    "                            submission instead of 10 (for tests)\n"
    "  KESTRIN_CONNECT_TIMEOUT   seconds (1 to 30) a connect to the server may\n"
    "                            take, and a request being written may go without\n"
    "                            moving a byte, instead of 30 (for tests)\n"
    "  KESTRIN_REQUEST_TIMEOUT   seconds (1 to 90) a call waits for its answer\n"
    "                            instead of 90 (for tests)\n"
    "  KESTRIN_MESSAGE_FRAME_LIMIT  bytes (65536 to 67108864) of the frame that\n"
    "                            messages to the server fit into instead of\n"
    "                            64 MiB (for tests)\n"
    "  KESTRIN_REQUEST_FRAME_LIMIT  bytes (1048576 to 67108864) of the frame that\n"
    "                            a request to the server must fit, and with it\n"
    "                            the largest booking sent, instead of 64 MiB\n"
    "                            (for tests)\n"
    "  A number outside its range is ignored, and said so.\n"
    "Set by systemd for the service it runs:\n"
    "  NOTIFY_SOCKET             where the service tells it is ready and stopping\n"
    "  INVOCATION_ID             run under systemd: a stop while the system goes\n"
    "                            down is logged as a system shutdown\n"
    "\n"
    "Exit status:\n"
    "  0  stopped as asked: SIGTERM, SIGINT, SIGHUP, system shutdown, or the\n"
    "     server's SHUTDOWN message; -install or -uninstall succeeded\n"
    "  1  the service could not start (for example an unusable log folder in\n"
    "     \"kestrin.ini\") or failed to stop; -install or -uninstall failed\n"
    "  3  the service stopped itself for a fault a restart does not mend: the\n"
    "     server refused its identity, \"Host\" is not a usable address, or the\n"
    "     \"ConnectionAttempts\" limit was reached; the unit does not restart it\n";

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h" || word == "/?") line.help = true;
    if (word.empty() || (word[0] != '-' && word[0] != '/')) continue;
    word.erase(0, 1);
    std::transform(word.begin(), word.end(), word.begin(), platform::UpperAscii);
    if (word == "INSTALL") line.install = true;
    if (word == "UNINSTALL") line.uninstall = true;
    if (word == "SILENT") line.silent = true;
    if (word == "HELP") line.help = true;
    if (word == "USER") {
      line.missingUser = i + 1 >= argc;
      if (!line.missingUser) line.user = argv[++i];
    }
  }
  return line;
}

void EventLog(int priority, const std::string& text) { syslog(priority, "%s", text.c_str()); }

int Register(const TCommandLine& line) {
  platform::TSystemdInstaller installer;
  try {
    if (line.install) {
      platform::TServiceUnit unit;
      unit.Name = TntsvcDataFeed::kServiceName;
      unit.Description = TntsvcDataFeed::kDisplayName;
      unit.ExecPath = platform::RunningProgramFile();  // as systemd is to start it
      unit.WorkingDirectory = platform::ProgramFolder();
      unit.StopTimeoutSec = kStopTimeoutSec;
      unit.RestartPreventExitStatus = {kExitStoppedOnFault};
      // A program folder given by the environment must reach the service too.
      if (const char* folder = std::getenv("KESTRIN_PROGRAM_FOLDER"); folder && *folder)
        unit.Environment.emplace_back("KESTRIN_PROGRAM_FOLDER", folder);
      if (line.user) {
        if (!platform::IsPlainUserName(*line.user))
          throw platform::EServiceInstallError("\"" + *line.user + "\" is not a user name");
        // systemd would only find out at the service's start.
        if (::getpwnam(line.user->c_str()) == nullptr)  // NOLINT(concurrency-mt-unsafe): one thread here
          throw platform::EServiceInstallError("There is no user \"" + *line.user + "\" on this machine");
        unit.User = *line.user;
      }
      installer.Install(unit);
      if (!line.silent) std::printf("Service installed successfully\n");
    } else {
      installer.Uninstall(TntsvcDataFeed::kServiceName);
      if (!line.silent) std::printf("Service uninstalled successfully\n");
    }
    return kExitStopped;
  } catch (const std::exception& e) {
    std::string text = std::string("Service \"") + TntsvcDataFeed::kServiceName + "\" failed to " +
                       (line.install ? "install" : "uninstall") + " with error: \"" + e.what() + "\"";
    EventLog(LOG_ERR, text);
    if (!line.silent) std::fprintf(stderr, "%s\n", text.c_str());
    return kExitFailed;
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

// What to change when the start failed for a setting, "" for other failures.
std::string StartFailureHint(TntsvcDataFeed& service, const std::exception& failure) {
  if (const auto* path = dynamic_cast<const kestrin::common::ELogPathError*>(&failure)) {
    return "The log folder cannot be made: " + path->Reason() + "; change [Log] Path in \"" +
           service.Settings().IniFileName() + "\"";
  }
  if (dynamic_cast<const kestrin::common::ELogSizeError*>(&failure) != nullptr) {
    return "Change [Log] Size in \"" + service.Settings().IniFileName() + "\" to 0 (no limit) or at least " +
           std::to_string(kestrin::common::TLogSettings::kMinimumSize) + " (kilobytes)";
  }
  return {};
}

// An address the link cannot use stops the service at its first connect
// (exit status 3, the reason in the log): whoever started it hears at once.
void WarnOfUnusableHost(TntsvcDataFeed& service) {
  const std::string host = service.Settings().Connection().Host();
  try {
    kestrin::client::ResolveServerAddress(host, nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Host=%s in [Connection] of \"%s\" is not a usable address: %s\n", host.c_str(),
                 service.Settings().IniFileName().c_str(), e.what());
  }
}

int RunService() {
  kestrin::readers::RegisterAllReaders();
  datafeed::RegisterSelectiveAdapters();
  platform::TDaemonControl control;
  control.IsSystemShutdown = SystemIsStopping;
  control.Start();
  // Set when the feeder stops the service for a fault before any other stop
  // was asked for; a SIGTERM that came first keeps the plain status.
  std::atomic<bool> stoppedOnFault{false};
  TntsvcDataFeed service([&control, &stoppedOnFault](datafeed::TFeederStopReason reason) {
    if (reason == datafeed::TFeederStopReason::Fault && control.Posted() == platform::TServiceControl::None)
      stoppedOnFault.store(true);
    control.Post(platform::TServiceControl::Stop);
  });
  try {
    service.Create();
    // Started by hand, the one who started it hears at once what was not
    // understood; the log has the same lines.
    for (const auto& warning : service.StartWarnings()) std::fprintf(stderr, "%s\n", warning.c_str());
    if (!service.Start()) throw std::runtime_error("The service did not start");
  } catch (const std::exception& e) {
    const std::string hint = StartFailureHint(service, e);
    EventLog(LOG_ERR, std::string("Service failed to start: ") + e.what() + (hint.empty() ? "" : ". " + hint));
    std::fprintf(stderr, "%s\n", e.what());
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
    try {
      service.Destroy();
    } catch (const std::exception&) {}
    return kExitFailed;
  }
  platform::SdNotify("READY=1");
  EventLog(LOG_INFO, "Service started");
  WarnOfUnusableHost(service);
  platform::TServiceControl why = control.Wait();
  platform::SdNotify("STOPPING=1");
  int result = stoppedOnFault.load() ? kExitStoppedOnFault : kExitStopped;
  try {
    if (why == platform::TServiceControl::Shutdown) service.Shutdown();
    else service.Stop();
  } catch (const std::exception& e) {
    platform::HandleException(std::current_exception());
    EventLog(LOG_ERR, std::string("Service failed to stop: ") + e.what());
    result = kExitFailed;
  }
  const std::string logFolder = service.FileLog().Writer().Folder();
  service.Destroy();
  platform::RemoveFatalSignalHandlers();
  control.Finish();
  if (result == kExitStoppedOnFault) {
    const std::string text = "Service stopped itself after a fault (exit status " + std::to_string(result) +
                             "); its log in \"" + logFolder + "\" tells the reason";
    EventLog(LOG_ERR, text);
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    EventLog(LOG_INFO, "Service stopped");
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine side of a capture job runs in this program again, in a process
  // of its own; "/proc/self/exe" is this very file, even once replaced on disk.
  if (argc == 2 && argv[1] == datafeed::kCaptureWorkerSwitch) return datafeed::RunCaptureWorker();
  datafeed::SetDefaultCaptureWorker({"/proc/self/exe", {std::string(datafeed::kCaptureWorkerSwitch)}});
  // Tests and side-by-side installations give the program a folder of its own.
  if (const char* folder = std::getenv("KESTRIN_PROGRAM_FOLDER"); folder && *folder) platform::SetProgramFolder(folder);
  openlog("kestrin", LOG_PID, LOG_DAEMON);
  TCommandLine line = ParseCommandLine(argc, argv);
  if (line.help) {
    std::fputs(kHelp, stdout);
    closelog();
    return kExitStopped;
  }
  if (line.missingUser || (line.user && !line.install)) {
    // Run or removed as another account than asked would be worse than not at all.
    std::fputs(line.missingUser ? "-user needs the name of an account\n" : "-user is given with -install\n", stderr);
    closelog();
    return kExitFailed;
  }
  int result = (line.install || line.uninstall) ? Register(line) : RunService();
  closelog();
  return result;
}
