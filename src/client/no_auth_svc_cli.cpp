#include "client/no_auth_svc_cli.h"

namespace kestrin::client {

namespace {
const std::string kNoAuthService = "NOAUTH";
// Every call of this service only reads: each is sent again when the server
// closed its connection as it went out.
constexpr TResend kNoAuthReads = TResend::IfUnanswered;
}  // namespace

platform::TDateTime TdmNoAuthSvcCli::AppServerDateTime() {
  return Call(kNoAuthService, "AppServerDateTime", {}, kNoAuthReads).ToDateTime();
}

void TdmNoAuthSvcCli::DummyRequest() { Call(kNoAuthService, "DummyRequest", {}, kNoAuthReads); }

platform::TDateTime TdmNoAuthSvcCli::MasterServerDateTime() {
  return Call(kNoAuthService, "MasterServerDateTime", {}, kNoAuthReads).ToDateTime();
}

void TdmNoAuthSvcCli::ServerInfo(std::string& text0, std::string& text1) {
  text0.clear();
  text1.clear();
  TWireValue result = Call(kNoAuthService, "ServerInfo", {}, kNoAuthReads);
  if (result.GetKind() != TWireValue::Kind::Array || result.Items().size() < 2) {
    throw EWireValueError("ServerInfo answered no array of two values");
  }
  text0 = result.Items()[0].ToString();
  text1 = result.Items()[1].ToString();
}

}  // namespace kestrin::client
