#include "client/no_auth_svc_cli.h"

namespace kestrin::client {

namespace {
const std::string kNoAuthService = "NOAUTH";
}

platform::TDateTime TdmNoAuthSvcCli::AppServerDateTime() {
  return Call(kNoAuthService, "AppServerDateTime").ToDateTime();
}

void TdmNoAuthSvcCli::DummyRequest() { Call(kNoAuthService, "DummyRequest"); }

platform::TDateTime TdmNoAuthSvcCli::MasterServerDateTime() {
  // Only reads: sent again when the server closed its connection as it went out.
  return Call(kNoAuthService, "MasterServerDateTime", {}, TResend::IfUnanswered).ToDateTime();
}

void TdmNoAuthSvcCli::ServerInfo(std::string& text0, std::string& text1) {
  text0.clear();
  text1.clear();
  TWireValue result = Call(kNoAuthService, "ServerInfo");
  if (result.GetKind() != TWireValue::Kind::Array || result.Items().size() < 2) {
    throw EWireValueError("ServerInfo answered no array of two values");
  }
  text0 = result.Items()[0].ToString();
  text1 = result.Items()[1].ToString();
}

}  // namespace kestrin::client
