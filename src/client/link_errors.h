#pragma once
// The failures of the server link, each its own class so that the data
// feeder can treat each kind its own way. Transport failures come from the
// platform: EConnectError (and EConnectTimeout, ETlsError), ESocketError (and
// ESocketTimeout), EConnectionClosed and ESocksError.
#include <stdexcept>
#include <string>

#include "platform/crash_reporter.h"
#include "platform/socket.h"
#include "platform/socks.h"
#include "platform/tls.h"

namespace kestrin::client {

// A failure of the link itself: "Invalid IP", "Auth Error", "Client connect
// error: Connection pool already active", a port out of range. Logs name it
// "Exception", the general class these failures are raised as.
class ELinkError : public platform::EGeneralException {
 public:
  using platform::EGeneralException::EGeneralException;
};

// A failure of the link that stops the service and that its log line
// explains in full: the server refused the log-on ("Auth Error"), or Host is
// no usable address ("Invalid IP", a port out of range). An expected
// condition, not a fault of the program: no crash report is written for it.
class ELinkStopError : public ELinkError {
 public:
  using ELinkError::ELinkError;
};

// Failures of the server call layer above the transport: faults the server
// passes back, requests that time out, frames that break the protocol.
class EMiddlewareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A frame that breaks the protocol: too large, unknown kind, bad fields.
class EWireError : public EMiddlewareError {
 public:
  using EMiddlewareError::EMiddlewareError;
};

// A request larger than a frame carries: it was not sent, and the
// connection is as it was (a refusal of its content, not of the link).
class ERequestTooLarge : public EWireError {
 public:
  using EWireError::EWireError;
};

// An exception raised by the server while it ran a call, passed back with
// the server's class name and message.
class EMiddlewareFault : public EMiddlewareError {
 public:
  EMiddlewareFault(std::string exceptionClass, const std::string& message)
      : EMiddlewareError(message), exceptionClass_(std::move(exceptionClass)) {}
  // The class name of the exception on the server.
  const std::string& ExceptionClass() const { return exceptionClass_; }

 private:
  std::string exceptionClass_;
};

// A reply that did not arrive within the request time-out.
class ERequestTimeout : public EMiddlewareError {
 public:
  using EMiddlewareError::EMiddlewareError;
};

// A call on a pool that is not active.
class EPoolInactive : public EMiddlewareError {
 public:
  using EMiddlewareError::EMiddlewareError;
};

// A call cut short on purpose from another thread (TPooledClient::StopCalls):
// its connection was closed under it, and it is not sent again.
class ECallCancelled : public EMiddlewareError {
 public:
  using EMiddlewareError::EMiddlewareError;
};

// The messaging connection was lost while the link was connected: the link
// as a whole is lost, since no server message can reach it any more.
class EMessagingLost : public platform::ESocketError {
 public:
  using platform::ESocketError::ESocketError;
};

// Base of the discovery failures.
class EDiscoveryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// No answer within the discovery wait.
class EDiscoveryTimeout : public EDiscoveryError {
 public:
  EDiscoveryTimeout() : EDiscoveryError("Application Server discovery timeout") {}
};
// An answer that names no usable server (malformed, or an unknown kind).
class EDiscoveryNoServer : public EDiscoveryError {
 public:
  using EDiscoveryError::EDiscoveryError;
};
// The server answered that it is not available.
class EDiscoveryUnavailable : public EDiscoveryError {
 public:
  EDiscoveryUnavailable() : EDiscoveryError("Application server unavailable") {}
};

}  // namespace kestrin::client
