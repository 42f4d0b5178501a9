#pragma once
// A TCP proxy on the loopback that carries each connection to a target port
// at a set rate each way, as a slow line does: bytes keep moving, slowly,
// and at the rate while a busy machine runs the proxy's threads late.
// Towards the target its connections take in little and it takes from the
// client only the piece it carries next, so that the client's writes are
// held to the rate and its queue moves with every piece; what the target
// sends it takes at once and hands on at the rate. Its connections
// use line-sized segments. Every thread is stopped and joined by the
// destructor.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/socket.h"

namespace kestrin::testing {

// The segment size of a line on the Internet. The loopback's own segments
// (64 KiB) against a small window that is read slowly stall the sender
// (its window probes come seconds apart), which a real line does not do.
inline constexpr int kLineSegmentBytes = 1460;
// Makes the connections a listening socket accepts use line-sized segments.
void UseLineSegments(int listeningSocket);

class TThrottlingProxy {
 public:
  // Listens on `ports` consecutive free ports P, P+1... of 127.0.0.1 and
  // carries P+i to targetPort+i of 127.0.0.1, at bytesPerSecond each way.
  TThrottlingProxy(int targetPort, int64_t bytesPerSecond, int ports = 1);
  ~TThrottlingProxy();
  TThrottlingProxy(const TThrottlingProxy&) = delete;
  TThrottlingProxy& operator=(const TThrottlingProxy&) = delete;

  // The first of its ports.
  int Port() const { return port_; }

 private:
  // How the bytes of one direction are taken from their sender: only as the
  // line carries them, so that the sender's writes wait (a client on a slow
  // uplink), or at once, to be handed on at the rate (a server's fast
  // connection feeding the slow line).
  enum class TIntake { AsCarried, AtOnce };

  void AcceptLoop(platform::TTcpListener& listener, int targetPort);
  // Moves bytes from one socket to the other at the rate until either ends.
  void Carry(platform::TTcpSocket& from, platform::TTcpSocket& to, TIntake intake);

  const int64_t rate_;
  int port_ = 0;
  platform::TEvent stop_{platform::ResetMode::Manual, false};
  std::vector<std::unique_ptr<platform::TTcpListener>> listeners_;
  std::vector<std::thread> acceptThreads_;
  std::mutex lock_;  // guards the two lists below
  std::vector<std::shared_ptr<platform::TTcpSocket>> open_;
  std::vector<std::thread> threads_;
};

}  // namespace kestrin::testing
