#pragma once
// Bases of the service clients: each makes its calls on the link's pooled
// client, whose request and response streams all calls share (calls never
// overlap: one thread makes them all).
#include "client/pooled_client.h"
#include "workitems/work_item_broker.h"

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
  // Every service of this program is at version "1.0". A call that only
  // reads passes TResend::IfUnanswered (see TPooledClient::Request).
  TWireValue Call(const std::string& service, const std::string& function, const TWireValues& args = {},
                  TResend resend = TResend::Never) {
    return client_.Request(service, "1.0", function, args, resend);
  }

 private:
  TPooledClient& client_;
};

// A service client that also reads work-item lists.
class TdmClientBaseEx : public TdmClientBase {
 public:
  // broker: the link's work-item broker (not owned).
  TdmClientBaseEx(TPooledClient& client, workitems::TWorkItemClientBroker& broker)
      : TdmClientBase(client), broker_(broker) {}

  workitems::TWorkItemClientBroker& Broker() { return broker_; }

 private:
  workitems::TWorkItemClientBroker& broker_;
};

// The pooled client as the work-item broker's requester.
class TPooledWorkItemRequester : public workitems::IWorkItemRequester {
 public:
  explicit TPooledWorkItemRequester(TPooledClient& client) : client_(client) {}
  void Request(std::string_view service, std::string_view version, std::string_view function,
               const std::vector<workitems::TWorkItemArg>& args, platform::TStream& request,
               platform::TStream& reply) override;

 private:
  TPooledClient& client_;
};

}  // namespace kestrin::client
