/*
 * Links the service to systemd: SdNotify and RunningUnderSystemd read the variables systemd sets
 * for a service, and TSystemdInstaller writes, enables and removes its unit file. SystemdUnitText
 * builds the file from a TServiceUnit, passing the command, working directory and environment
 * through escaping helpers that refuse line breaks and double systemd's special characters.
 * Install writes the text with WriteUnitFile, then runs daemon-reload and enable through
 * RunSystemctl, which spawns the program without a shell and captures its standard output; on
 * failure it puts the previous file back. Uninstall stops, disables, deletes the file and reloads.
 */
#include "platform/systemd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/fd_io.h"
#include "platform/system_error.h"

// Passed to posix_spawnp so systemctl inherits this process's environment.
extern char** environ;

namespace kestrin::platform {

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so KESTRIN_SYSTEMCTL= falls back to systemctl.
  return value && *value ? std::string(value) : std::string(fallback);
}

// A word of ExecStart=: quoted, with systemd's
// specifier and variable characters escaped.
std::string QuoteUnitWord(const std::string& word) {
  // Example: /opt/a%b$c becomes "/opt/a%%b$$c"; a double quote or backslash gets a backslash
  // before it.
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
    // The '%' is appended, then appended again, so 50% becomes 50%%; spaces and other characters
    // pass unchanged.
    if (c == '%') out += '%';
  }
  return out;
}

// One assignment of Environment=: quoted, with backslash escapes for the
// quote and the backslash and the specifier character doubled ("$" is not
// expanded there).
std::string QuoteUnitAssignment(const std::string& name, const std::string& value) {
  // The name must be a letter or "_" followed by letters, digits or "_": PORT and _X pass, while
  // an empty name, 1X or A-B raise.
  bool goodName = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    goodName = goodName && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!goodName) throw EServiceInstallError("Not a variable name for a unit file: " + name);
  // For PORT and a value a"b the result is "PORT=a\"b"; '$' is copied as it is.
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
  // Examples: svc.feed-1 passes; 1svc, svc@x and any 33-character name fail.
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
  // A path of sun_path's size or longer cannot fit and is refused.
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  // For an abstract socket the leading byte becomes NUL; the address length below counts only the
  // path bytes, with no terminator, as abstract names require.
  if (path[0] == '@') address.sun_path[0] = 0;  // abstract namespace
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  ssize_t sent =
      ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), addressLength);
  ::close(fd);
  // A partial or failed send gives false; the socket is closed either way and nothing is retried.
  return sent == static_cast<ssize_t>(state.size());
}

bool RunningUnderSystemd() {
  const char* id = std::getenv("INVOCATION_ID");
  // An empty INVOCATION_ID counts as unset.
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
    // User= is written unquoted, so only names IsPlainUserName accepts are let through.
    if (!IsPlainUserName(unit.User)) throw EServiceInstallError("Not a user name for a unit file: " + unit.User);
    text += "User=" + unit.User + "\n";
  }
  if (!unit.WorkingDirectory.empty()) text += "WorkingDirectory=" + EscapeUnitPath(unit.WorkingDirectory) + "\n";
  for (const auto& [name, value] : unit.Environment) text += "Environment=" + QuoteUnitAssignment(name, value) + "\n";
  text += "Restart=on-failure\n";
  if (!unit.RestartPreventExitStatus.empty()) {
    text += "RestartPreventExitStatus=";
    // Statuses are space-separated: {2, 78} gives RestartPreventExitStatus=2 78.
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
  // name is used as given: folder /etc/systemd/system and name feed give
  // /etc/systemd/system/feed.service.
  return unitFolder_ + "/" + name + ".service";
}

int TSystemdInstaller::RunSystemctl(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> words{systemctl_};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must outlive the spawn call.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  // Both ends are close-on-exec; the dup2 action gives the child a copy on standard output without
  // that flag, so the child keeps only that end.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw EServiceInstallError("Cannot run " + systemctl_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, systemctl_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawnp returns its error number instead of setting errno, so rc is what gets described.
  // The write end was closed above so that read sees end of file once systemctl exits.
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw EServiceInstallError("Cannot run " + systemctl_ + ": " + SystemErrorMessage(rc));
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    // Output is drained before waitpid, so a child filling the pipe is not left blocked while the
    // parent waits.
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (output) *output = text;
  // A normal exit gives its status; a signal gives 128 plus its number, e.g. 137 for SIGKILL (9).
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

// The whole content of fileName, none when it cannot be read (or is absent).
std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  // bad() catches a read failing midway; an empty file yields an empty string, not none.
  if (file.bad()) return std::nullopt;
  return text.str();
}

// Writes text as fileName (readable by all, as systemd's units are): written
// beside it and renamed into place, so that a unit is never half written.
// Raises EServiceInstallError with the system's reason.
void WriteUnitFile(const std::string& fileName, const std::string& text) {
  std::string temp = fileName + ".tmp-XXXXXX";
  // mkstemp rewrites the XXXXXX in temp in place; the temporary sits beside fileName so rename
  // replaces it in one step on the same file system.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EServiceInstallError("Cannot write the unit file " + fileName + ": " + SystemErrorMessage(errno));
  int err = 0;
  // mkstemp creates the file 0600, hence the widening. Each later step runs only while err is 0,
  // so the first errno is the one reported, and close runs regardless.
  if (::fchmod(fd, 0644) != 0) err = errno;
  if (err == 0 && !WriteAll(fd, text.data(), text.size())) err = errno;
  // The content reaches the disk before rename makes it visible.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), fileName.c_str()) != 0) err = errno;
  // On failure the temporary is removed; fileName is untouched because rename is the last step.
  if (err != 0) {
    ::unlink(temp.c_str());
    throw EServiceInstallError("Cannot write the unit file " + fileName + ": " + SystemErrorMessage(err));
  }
}

}  // namespace

void TSystemdInstaller::Install(const TServiceUnit& unit) {
  const std::string fileName = UnitFileName(unit.Name);
  const std::string text = SystemdUnitText(unit);
  // A failed install leaves the unit folder as it found it: a unit file
  // left behind would be started by the next daemon-reload or boot.
  const std::optional<std::string> before = ReadWholeFile(fileName);
  WriteUnitFile(fileName, text);
  try {
    // Reloading first makes systemd read the file just written before enable acts on it.
    if (const int status = RunSystemctl({"daemon-reload"}); status != 0)
      throw EServiceInstallError("systemctl daemon-reload failed (exit status " + std::to_string(status) + ")");
    if (const int status = RunSystemctl({"enable", unit.Name + ".service"}); status != 0) {
      throw EServiceInstallError("systemctl enable " + unit.Name + ".service failed (exit status " +
                                 std::to_string(status) + ")");
    }
  } catch (const EServiceInstallError&) {
    // Only EServiceInstallError triggers this rollback; the results of unlink and the reload are
    // ignored, and throw; rethrows the original error.
    try {
      if (before) {
        WriteUnitFile(fileName, *before);
      } else {
        ::unlink(fileName.c_str());
      }
      RunSystemctl({"daemon-reload"});
    } catch (const EServiceInstallError&) {
      // The install's own failure is the one to tell.
    }
    throw;
  }
}

void TSystemdInstaller::Uninstall(const std::string& name) {
  std::string fileName = UnitFileName(name);
  std::error_code ec;
  // exists with an error_code never throws; a folder that cannot be inspected reads as not
  // installed.
  if (!std::filesystem::exists(fileName, ec))
    throw EServiceInstallError("The service " + name + " is not installed (" + fileName + ")");
  // A unit that is not running answers stop with success; a failing stop
  // still lets the removal go on, disable is what must succeed.
  RunSystemctl({"stop", name + ".service"});
  if (RunSystemctl({"disable", name + ".service"}) != 0)
    throw EServiceInstallError("systemctl disable " + name + ".service failed");
  // remove gives false without ec when the file vanished after the check, reported as it is gone.
  if (!std::filesystem::remove(fileName, ec) || ec) {
    throw EServiceInstallError("Cannot remove the unit file " + fileName + ": " +
                               (ec ? ec.message() : std::string("it is gone")));
  }
  // The final reload's status is not checked.
  RunSystemctl({"daemon-reload"});
}

}  // namespace kestrin::platform
