#pragma once
// Ending a running MariaDB query from aside. The client library cannot
// interrupt its own connection, and the server notices a closed or shut
// down connection only at its next write, which a scan that returns
// nothing, a SLEEP or a wait for a lock may not make for hours. So a query
// is ended by "KILL QUERY" sent on a second connection, and only once that
// connection has shown it reached the query's server: each connection takes
// a lock of a random name as it opens (TakeServerLock), and the second one
// sends the KILL only when the server it reached answers IS_USED_LOCK of
// that name with the query's thread id. Otherwise, or when the KILL does
// not end the query within a second, the query's socket is shut down.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db_mariadb_api.h"

namespace kestrin::platform::mariadb {

// Takes a lock of a new random name for the connection's life, which shows
// the server it is held on; answers the name, or an empty one when the
// server gave none.
std::string TakeServerLock(const TMariaDbApi& api, MYSQL* mysql);

// What a connection shares with the threads that end its query. Shutting
// the socket down ends every read and write on it at once, whatever the
// server or its host does; the connection is then made again for the next
// query. The socket is a duplicate of the client library's own, which the
// library closes on a failed read: the duplicate never names another file.
class TQueryState : public std::enable_shared_from_this<TQueryState> {
 public:
  // The socket of the connection that threadId names on the server params
  // reaches, which holds the lock lockName (empty: none).
  TQueryState(int socket, const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId, std::string lockName);
  ~TQueryState();
  TQueryState(const TQueryState&) = delete;
  TQueryState& operator=(const TQueryState&) = delete;

  // A query starts; its end has not been asked for.
  void Begin();
  void End();
  // Ends the running query on the server, once per query: "KILL QUERY" is
  // sent aside, and the socket shut down when that does not end it or the
  // second connection cannot show it reached the query's server. Any
  // thread may call it; it returns at once.
  void EndOnServer();
  // A second connection has decided; notice says what it could not do
  // (empty when it sent "KILL QUERY").
  void Decided(std::string notice);
  // Ends the running query now, from the thread that runs it: the second
  // connection decides first, while the query's connection (and with it
  // the lock that shows its server) still stands, then the socket is shut
  // down; what was done is told to notices.
  void EndNow(const TNoticeHandler& notices);
  // Hands the notices of the second connections that have decided to
  // handler (when set), after waiting for those still deciding when wait
  // is given. Called by the thread that uses the connection.
  void Deliver(const TNoticeHandler& handler, bool wait);
  // Shuts the socket down unless query ends within grace.
  void ShutDownUnlessEnded(uint64_t query, std::chrono::milliseconds grace);
  void ShutDown();
  bool Shut();
  // The connection is closed: a late end finds nothing to shut down.
  void Close();

 private:
  void ShutDownLocked();

  const TMariaDbApi& api_;
  const TMariaDbParams params_;
  const unsigned long threadId_;
  const std::string lockName_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::condition_variable decided_;
  int deciding_ = 0;  // second connections that have not decided yet
  std::vector<std::string> notices_;
  int socket_;
  bool shut_ = false;
  bool running_ = false;
  bool cancelAsked_ = false;
  uint64_t query_ = 0;
};

// A request running on a connection, from its first call to the server
// until its cursor goes.
class TRunningQuery {
 public:
  explicit TRunningQuery(std::shared_ptr<TQueryState> state) : state_(std::move(state)) { state_->Begin(); }
  ~TRunningQuery() {
    if (state_) state_->End();
  }
  TRunningQuery(TRunningQuery&&) = default;
  TRunningQuery(const TRunningQuery&) = delete;
  TRunningQuery& operator=(const TRunningQuery&) = delete;
  TRunningQuery& operator=(TRunningQuery&&) = delete;
  TQueryState& State() { return *state_; }

 private:
  std::shared_ptr<TQueryState> state_;
};

}  // namespace kestrin::platform::mariadb
