// Firebird databases through the client library, loaded from
// libfbclient.so.2 at run time.
#include "platform/db_driver.h"

namespace kestrin::platform {

std::unique_ptr<IDbConnection> OpenFirebird(const std::string& /*database*/, const std::string& /*user*/,
                                            const std::string& /*password*/) {
  TDbLibrary::Load("libfbclient.so.2");
  throw EDbError("Firebird connections are not available in this build");
}

}  // namespace kestrin::platform
