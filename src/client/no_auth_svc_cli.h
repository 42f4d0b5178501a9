#pragma once
// The calls of the service "NOAUTH", which need no authentication.
#include <string>

#include "client/client_base.h"
#include "platform/date_time.h"

namespace kestrin::client {

class TdmNoAuthSvcCli : public TdmClientBase {
 public:
  using TdmClientBase::TdmClientBase;

  // The application server's clock.
  platform::TDateTime AppServerDateTime();
  // A call that does nothing (keeps a connection alive).
  void DummyRequest();
  // The master server's clock (the data feeder's server time).
  platform::TDateTime MasterServerDateTime();
  // The two texts of the server's information; both "" first. Raises
  // EWireValueError when the reply is not an array of at least two values.
  void ServerInfo(std::string& text0, std::string& text1);
};

}  // namespace kestrin::client
