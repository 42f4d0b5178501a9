#pragma once
// What the service needs of systemd: telling it about readiness and stopping
// over $NOTIFY_SOCKET, and installing or removing the service's unit file.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::platform {

// A unit could not be installed or removed.
class EServiceInstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends state ("READY=1", "STOPPING=1", "STATUS=...") to the socket named by
// $NOTIFY_SOCKET; false when the variable is unset or the datagram failed.
bool SdNotify(const std::string& state);

// True when systemd started this process as a service ($INVOCATION_ID set).
bool RunningUnderSystemd();

// What a unit file says about the service.
struct TServiceUnit {
  std::string Name;         // "ntsvcTWDataFeed" (the file is Name + ".service")
  std::string Description;  // "Tarnwick Data Feed"
  std::string ExecPath;     // the program file
  std::string WorkingDirectory;
  int StopTimeoutSec = 90;
  // Exit statuses after which systemd does not restart the service.
  std::vector<int> RestartPreventExitStatus;
  // Variables the service is started with (name, value).
  std::vector<std::pair<std::string, std::string>> Environment;
  // The account the service runs as (User=); root when empty. Initialised,
  // so that a brace list may leave it out.
  std::string User{};
};

// The unit file text: Type=notify, Restart=on-failure, started with the
// system (WantedBy=multi-user.target). Raises EServiceInstallError for a
// text that cannot stand in a unit file (a line break, a bad variable name,
// a user that is not a plain account name).
std::string SystemdUnitText(const TServiceUnit& unit);

// True for a plain account name: a letter or "_", then letters, digits, "_",
// "." or "-", at most 32 in all. Other names (numbers, "$", "@"...) are
// refused although systemd reads some of them, so that no name is read by
// systemd otherwise than it is checked here.
bool IsPlainUserName(const std::string& name);

// Installs and removes the unit. The unit folder defaults to
// /etc/systemd/system and the systemctl program to "systemctl"; the
// environment variables KESTRIN_SYSTEMD_UNIT_DIR and KESTRIN_SYSTEMCTL
// replace them (tests point them at a folder and a recording script).
class TSystemdInstaller {
 public:
  TSystemdInstaller();
  TSystemdInstaller(std::string unitFolder, std::string systemctl);

  const std::string& UnitFolder() const { return unitFolder_; }
  const std::string& Systemctl() const { return systemctl_; }
  // UnitFolder + "/" + name + ".service".
  std::string UnitFileName(const std::string& name) const;

  // Writes the unit file, reloads systemd and enables the unit. Raises
  // EServiceInstallError when the file cannot be written or systemctl fails.
  void Install(const TServiceUnit& unit);
  // Stops and disables the unit, removes its file and reloads systemd.
  // A unit that is not installed raises EServiceInstallError.
  void Uninstall(const std::string& name);

  // Runs systemctl with args (no shell); answers its exit code, and its
  // standard output in output when given.
  int RunSystemctl(const std::vector<std::string>& args, std::string* output = nullptr) const;

 private:
  std::string unitFolder_;
  std::string systemctl_;
};

}  // namespace kestrin::platform
