#include "platform/db_mariadb_cancel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string_view>
#include <utility>

#include "platform/thread.h"

namespace kestrin::platform::mariadb {

namespace {

// The second connection gives up after this, and a query still running
// this long after its KILL has its socket shut down: a host that fell
// silent never answers either.
constexpr unsigned kKillTimeoutSec = 2;
constexpr auto kKillGrace = std::chrono::seconds(1);
// The longest a connection waits for a second connection to decide; each of
// its steps (connect, the check, the KILL) has its own time-out well within.
constexpr auto kKillDecisionWait = std::chrono::seconds(30);

// The start and end of every notice of a query ended without "KILL QUERY".
constexpr std::string_view kKillNotSent = "KILL QUERY not sent: ";
constexpr std::string_view kClosedInstead = "; the query's connection was closed instead";

// A lock name no other session guesses.
std::string NewLockName() {
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "kestrin-capture-%08x%08x%08x%08x", random(), random(), random(), random());
  return name;
}

// A thread id names a thread only on the server that gave it, and behind a
// proxy or a load balancer a second connection may reach another server:
// "KILL QUERY" is sent only when that connection finds the query's lock,
// which is the server's own, held by the query's thread there. Otherwise
// nothing is sent and the query's socket is shut down at once.
void EndQueryAside(const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId, std::string lockName,
                   std::shared_ptr<TQueryState> state, uint64_t query) {
  TThread thread("kestrin-kill");
  thread.Start(
      [&api, params = std::move(params), threadId, lockName = std::move(lockName), state = std::move(state), query] {
        std::string notice;
        if (lockName.empty()) {
          notice = std::string(kKillNotSent) + "the query's connection holds no lock that shows its server";
        } else {
          try {
            TMysqlHandle killer = Connect(api, params, kKillTimeoutSec, true);
            const std::string id = std::to_string(threadId);
            if (QueryValue(api, killer.get(), "SELECT IS_USED_LOCK('" + lockName + "')") != id) {
              notice = std::string(kKillNotSent) +
                       "the second connection did not find the query's connection on the server it reached";
            } else {
              const std::string kill = "KILL QUERY " + id;
              if (api.RealQuery(killer.get(), kill.data(), kill.size()) != 0) {
                notice = "KILL QUERY failed: " + std::string(api.Error(killer.get()));
              }
            }
          } catch (const EDbError& e) {
            notice = std::string(kKillNotSent) + "the second connection failed (" + e.what() + ")";
          }
        }
        // Told before the shutdown, so that the query's failure finds it.
        if (!notice.empty()) notice += kClosedInstead;
        const bool sent = notice.empty();
        state->Decided(std::move(notice));
        if (sent) {
          state->ShutDownUnlessEnded(query, kKillGrace);
        } else {
          state->ShutDown();
        }
      });
  thread.Detach();
}

}  // namespace

std::string TakeServerLock(const TMariaDbApi& api, MYSQL* mysql) {
  const std::string name = NewLockName();
  try {
    return QueryValue(api, mysql, "SELECT GET_LOCK('" + name + "', 0)") == "1" ? name : std::string();
  } catch (const EDbError&) {
    return {};
  }
}

TQueryState::TQueryState(int socket, const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId,
                         std::string lockName)
    : api_(api), params_(std::move(params)), threadId_(threadId), lockName_(std::move(lockName)), socket_(socket) {}

TQueryState::~TQueryState() { Close(); }

void TQueryState::Begin() {
  std::lock_guard lock(mutex_);
  running_ = true;
  cancelAsked_ = false;
  ++query_;
}

void TQueryState::End() {
  std::lock_guard lock(mutex_);
  running_ = false;
  ended_.notify_all();
}

void TQueryState::EndOnServer() {
  uint64_t query = 0;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || cancelAsked_) return;
    cancelAsked_ = true;
    query = query_;
    ++deciding_;
  }
  try {
    EndQueryAside(api_, params_, threadId_, lockName_, shared_from_this(), query);
  } catch (const std::exception& e) {
    Decided(std::string(kKillNotSent) + "no thread for it (" + e.what() + ")" + std::string(kClosedInstead));
    ShutDown();
  }
}

void TQueryState::Decided(std::string notice) {
  std::lock_guard lock(mutex_);
  if (!notice.empty()) notices_.push_back(std::move(notice));
  --deciding_;
  decided_.notify_all();
}

void TQueryState::EndNow(const TNoticeHandler& notices) {
  EndOnServer();
  Deliver(notices, true);
  ShutDown();
}

void TQueryState::Deliver(const TNoticeHandler& handler, bool wait) {
  std::vector<std::string> notices;
  {
    std::unique_lock lock(mutex_);
    if (wait) decided_.wait_for(lock, kKillDecisionWait, [&] { return deciding_ == 0; });
    notices.swap(notices_);
  }
  if (!handler) return;
  for (const auto& notice : notices) handler(notice);
}

void TQueryState::ShutDownUnlessEnded(uint64_t query, std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (!ended_.wait_for(lock, grace, [&] { return !running_ || query_ != query; })) ShutDownLocked();
}

void TQueryState::ShutDown() {
  std::lock_guard lock(mutex_);
  ShutDownLocked();
}

bool TQueryState::Shut() {
  std::lock_guard lock(mutex_);
  return shut_;
}

void TQueryState::Close() {
  std::lock_guard lock(mutex_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void TQueryState::ShutDownLocked() {
  if (socket_ >= 0 && !shut_) ::shutdown(socket_, SHUT_RDWR);
  shut_ = true;
}

}  // namespace kestrin::platform::mariadb
