#include "platform/systemd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/system_error.h"

extern char** environ;

namespace kestrin::platform {

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

// A word of ExecStart=: quoted, with systemd's
// specifier and variable characters escaped.
std::string QuoteUnitWord(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      case '\n':
      case '\r': throw EServiceInstallError("A line break cannot stand in a unit file: " + word);
      default: out += c;
    }
  }
  return out + "\"";
}

// A path setting such as WorkingDirectory=: taken as it stands (no quotes),
// with systemd's specifier character escaped.
std::string EscapeUnitPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\n' || c == '\r') throw EServiceInstallError("A line break cannot stand in a unit file: " + path);
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// One assignment of Environment=: quoted, with backslash escapes for the
// quote and the backslash and the specifier character doubled ("$" is not
// expanded there).
std::string QuoteUnitAssignment(const std::string& name, const std::string& value) {
  bool goodName = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    goodName = goodName && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!goodName) throw EServiceInstallError("Not a variable name for a unit file: " + name);
  std::string out = "\"" + name + "=";
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '%': out += "%%"; break;
      case '\n':
      case '\r': throw EServiceInstallError("A line break cannot stand in a unit file: " + value);
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool IsPlainUserName(const std::string& name) {
  constexpr std::size_t kMaxLength = 32;
  if (name.empty() || name.size() > kMaxLength) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  }
  return true;
}

bool SdNotify(const std::string& state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = 0;  // abstract namespace
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  ssize_t sent =
      ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), addressLength);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

bool RunningUnderSystemd() {
  const char* id = std::getenv("INVOCATION_ID");
  return id && *id;
}

std::string SystemdUnitText(const TServiceUnit& unit) {
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + unit.Description + "\n";
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + QuoteUnitWord(unit.ExecPath) + "\n";
  if (!unit.User.empty()) {
    if (!IsPlainUserName(unit.User)) throw EServiceInstallError("Not a user name for a unit file: " + unit.User);
    text += "User=" + unit.User + "\n";
  }
  if (!unit.WorkingDirectory.empty()) text += "WorkingDirectory=" + EscapeUnitPath(unit.WorkingDirectory) + "\n";
  for (const auto& [name, value] : unit.Environment) text += "Environment=" + QuoteUnitAssignment(name, value) + "\n";
  text += "Restart=on-failure\n";
  if (!unit.RestartPreventExitStatus.empty()) {
    text += "RestartPreventExitStatus=";
    for (std::size_t i = 0; i < unit.RestartPreventExitStatus.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(unit.RestartPreventExitStatus[i]);
    }
    text += "\n";
  }
  text += "TimeoutStopSec=" + std::to_string(unit.StopTimeoutSec) + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

TSystemdInstaller::TSystemdInstaller()
    : TSystemdInstaller(EnvOr("KESTRIN_SYSTEMD_UNIT_DIR", "/etc/systemd/system"),
                        EnvOr("KESTRIN_SYSTEMCTL", "systemctl")) {}

TSystemdInstaller::TSystemdInstaller(std::string unitFolder, std::string systemctl)
    : unitFolder_(std::move(unitFolder)), systemctl_(std::move(systemctl)) {}

std::string TSystemdInstaller::UnitFileName(const std::string& name) const {
  return unitFolder_ + "/" + name + ".service";
}

int TSystemdInstaller::RunSystemctl(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> words{systemctl_};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw EServiceInstallError("Cannot run " + systemctl_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, systemctl_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw EServiceInstallError("Cannot run " + systemctl_ + ": " + SystemErrorMessage(rc));
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void TSystemdInstaller::Install(const TServiceUnit& unit) {
  std::string fileName = UnitFileName(unit.Name);
  std::string text = SystemdUnitText(unit);
  {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) throw EServiceInstallError("Cannot write the unit file " + fileName);
  }
  if (RunSystemctl({"daemon-reload"}) != 0) throw EServiceInstallError("systemctl daemon-reload failed");
  if (RunSystemctl({"enable", unit.Name + ".service"}) != 0)
    throw EServiceInstallError("systemctl enable " + unit.Name + ".service failed");
}

void TSystemdInstaller::Uninstall(const std::string& name) {
  std::string fileName = UnitFileName(name);
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec))
    throw EServiceInstallError("The service " + name + " is not installed (" + fileName + ")");
  // A unit that is not running answers stop with success; a failing stop
  // still lets the removal go on, disable is what must succeed.
  RunSystemctl({"stop", name + ".service"});
  if (RunSystemctl({"disable", name + ".service"}) != 0)
    throw EServiceInstallError("systemctl disable " + name + ".service failed");
  if (!std::filesystem::remove(fileName, ec) || ec)
    throw EServiceInstallError("Cannot remove the unit file " + fileName);
  RunSystemctl({"daemon-reload"});
}

}  // namespace kestrin::platform
