#pragma once
// A UDP socket for the server discovery: a client sends to one address and
// takes answers only from it; a responder answers whoever asked.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket.h"

struct sockaddr_storage;

namespace kestrin::platform {

// One datagram and where it came from.
struct TDatagram {
  std::string bytes;
  std::string host;  // numeric address
  int port = 0;
};

class TUdpSocket {
 public:
  // Bound to host:port (port 0 picks one); raises ESocketError.
  static std::unique_ptr<TUdpSocket> Bind(const std::string& host, int port);
  // Bound to any local port and connected to host:port, so that only
  // datagrams from that address are received. Raises EConnectError; the name
  // lookup takes at most timeoutMs and, like every later Receive, ends with
  // EInterrupted when control's interrupt is raised.
  static std::unique_ptr<TUdpSocket> ConnectTo(const std::string& host, int port, int timeoutMs = 30000,
                                               const TConnectControl& control = {});
  ~TUdpSocket();
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  int Port() const;
  // Sends to the connected address.
  void Send(const std::string& bytes);
  // Sends to host:port (numeric address).
  void SendTo(const std::string& bytes, const std::string& host, int port);
  // The next datagram, or none when timeoutMs passed; raises
  // EConnectionClosed once Shutdown was called.
  std::optional<TDatagram> Receive(int timeoutMs);
  // Wakes a waiting Receive; safe from any thread.
  void Shutdown();

 private:
  TUdpSocket(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
  int fd_;
  int wakeFd_;
  std::atomic<bool> shut_{false};
  std::shared_ptr<TInterruptSignal> interrupt_;
};

}  // namespace kestrin::platform
