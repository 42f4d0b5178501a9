#pragma once
// The kestrin program's exit statuses. systemd restarts the service after a
// failure unless the status is listed in the unit's RestartPreventExitStatus=.
namespace kestrin::app {

// Stopped as asked: SIGTERM, SIGINT, a system shutdown or the server's
// SHUTDOWN message; also a successful -install or -uninstall.
inline constexpr int kExitStopped = 0;
// The service could not start (for example an unusable log folder in
// "kestrin.ini") or its stop failed; a failed -install or -uninstall.
inline constexpr int kExitFailed = 1;
// The service stopped itself for a fault that a restart does not mend: the
// server refused its identity ("Invalid DataFeeder identity", "Auth Error"),
// "Host" is not a usable address, the connection-attempt limit of
// "ConnectionAttempts" was reached, or another fatal failure of the feeder.
inline constexpr int kExitStoppedOnFault = 3;

}  // namespace kestrin::app
