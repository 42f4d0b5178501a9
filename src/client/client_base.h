#pragma once
// Bases of the service clients: each makes its calls on the link's pooled
// client, whose request and response streams all calls share (calls never
// overlap: one thread makes them all).
#include "client/pooled_client.h"

namespace kestrin::client {

class TdmClientBase {
 public:
  // client: the link's pooled client (not owned).
  explicit TdmClientBase(TPooledClient& client) : client_(client) {}
  virtual ~TdmClientBase() = default;
  TdmClientBase(const TdmClientBase&) = delete;
  TdmClientBase& operator=(const TdmClientBase&) = delete;

  TPooledClient& Client() { return client_; }

 protected:
  // Every service of this program is at version "1.0".
  TWireValue Call(const std::string& service, const std::string& function, const TWireValues& args = {}) {
    return client_.Request(service, "1.0", function, args);
  }

 private:
  TPooledClient& client_;
};

}  // namespace kestrin::client
