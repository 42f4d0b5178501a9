#include "support/throttling_proxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/line_pace.h"

namespace kestrin::testing {

namespace {

// The most the proxy reads at once of what the target sends.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

// What a connection from a client takes in before the proxy reads it, and so
// the window it offers the client: little, and fixed, so that the client's
// own buffer fills and the rate holds it back (left to itself the kernel
// grows it to megabytes). It is set on the listening socket, so that each
// connection's window is sized by it from its start: a buffer made smaller
// under a window already offered drops what arrives, and the sender resends
// it only after pauses of up to seconds.
void KeepReceiveBufferSmall(int listeningSocket) {
  int size = 64 * 1024;
  ::setsockopt(listeningSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace

void UseLineSegments(int listeningSocket) {
  int mss = kLineSegmentBytes;
  ::setsockopt(listeningSocket, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
}

TThrottlingProxy::TThrottlingProxy(int targetPort, int64_t bytesPerSecond, int ports) : rate_(bytesPerSecond) {
  if (bytesPerSecond <= 0 || ports < 1) throw std::invalid_argument("TThrottlingProxy: rate and ports must be above 0");
  // The ports must follow one another: try a few free runs.
  for (int attempt = 0;; ++attempt) {
    try {
      std::vector<std::unique_ptr<platform::TTcpListener>> listeners;
      listeners.push_back(std::make_unique<platform::TTcpListener>("127.0.0.1", 0));
      for (int i = 1; i < ports; ++i)
        listeners.push_back(std::make_unique<platform::TTcpListener>("127.0.0.1", listeners.front()->Port() + i));
      listeners_ = std::move(listeners);
      break;
    } catch (const platform::ESocketError&) {
      if (attempt >= 20) throw;
    }
  }
  port_ = listeners_.front()->Port();
  for (auto& listener : listeners_) {
    UseLineSegments(listener->Handle());
    KeepReceiveBufferSmall(listener->Handle());
  }
  for (int i = 0; i < ports; ++i) {
    acceptThreads_.emplace_back([this, listener = listeners_[static_cast<std::size_t>(i)].get(),
                                 target = targetPort + i] { AcceptLoop(*listener, target); });
  }
}

TThrottlingProxy::~TThrottlingProxy() {
  stop_.SetEvent();
  for (auto& listener : listeners_) listener->Shutdown();
  for (auto& t : acceptThreads_) t.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& socket : open_) socket->Shutdown();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void TThrottlingProxy::AcceptLoop(platform::TTcpListener& listener, int targetPort) {
  for (;;) {
    std::shared_ptr<platform::TTcpSocket> client;
    try {
      client = listener.Accept(platform::kInfiniteTimeout);
    } catch (const std::exception&) {
      return;  // shut down
    }
    if (!client) continue;
    std::shared_ptr<platform::TTcpSocket> target;
    try {
      target = platform::TTcpSocket::Connect("127.0.0.1", targetPort, 5000);
    } catch (const std::exception&) {
      continue;  // the client sees its connection closed
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.IsSet()) return;
    open_.push_back(client);
    open_.push_back(target);
    threads_.emplace_back([this, client, target] { Carry(*client, *target, TIntake::AsCarried); });
    threads_.emplace_back([this, client, target] { Carry(*target, *client, TIntake::AtOnce); });
  }
}

void TThrottlingProxy::Carry(platform::TTcpSocket& from, platform::TTcpSocket& to, TIntake intake) {
  TLinePace pace(rate_);
  std::vector<char> chunk(kChunk);
  std::string pending;   // taken in, not yet carried
  std::size_t sent = 0;  // of pending
  bool ended = false;    // from has closed: what is pending is the rest
  try {
    for (;;) {
      if (sent == pending.size()) {
        pending.clear();
        sent = 0;
        if (ended) break;
        // A sender held to the rate gives up a piece only as the line
        // carries it, so that bytes leave its queue with every piece.
        const std::size_t most = intake == TIntake::AsCarried ? std::min(pace.Slice(), chunk.size()) : chunk.size();
        pending.append(chunk.data(), from.ReadSome(chunk.data(), most, platform::kInfiniteTimeout));
      }
      while (intake == TIntake::AtOnce && !ended) {
        try {
          pending.append(chunk.data(), from.ReadSome(chunk.data(), chunk.size(), 0));
        } catch (const platform::ESocketTimeout&) {
          break;  // nothing more has come
        } catch (const platform::EConnectionClosed&) {
          ended = true;
        }
      }
      const std::size_t piece = pace.Await(std::min(pace.Slice(), pending.size() - sent), stop_);
      if (piece == 0) break;  // stopping
      to.WriteAll(pending.data() + sent, piece, 60000);
      sent += piece;
      pace.Spend(piece);
    }
  } catch (const std::exception&) {
    // One side ended: so does the connection.
  }
  from.Shutdown();
  to.Shutdown();
}

}  // namespace kestrin::testing
