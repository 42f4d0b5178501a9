// ODBC connections through unixODBC, loaded from libodbc.so.2 at run time.
#include "platform/db_driver.h"

namespace kestrin::platform {

std::unique_ptr<IDbConnection> OpenOdbc(const std::string& /*connectionString*/) {
  TDbLibrary::Load("libodbc.so.2");
  throw EDbError("ODBC connections are not available in this build");
}

}  // namespace kestrin::platform
