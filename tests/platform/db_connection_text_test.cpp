// A connection text reaches a client library only when it can make that
// library load nothing of the text's own choosing: an ODBC driver named as
// one registered on the machine, no key that loads a library or writes a
// file, wherever a driver may read a key; a MariaDB host that is a host.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/ascii_text.h"
#include "platform/db_driver.h"

namespace kestrin::platform {
namespace {

// The drivers this test takes for registered (odbcinst.ini finds a name in
// any letter case).
bool Registered(const std::string& name) { return SameText(name, "SQLite3") || SameText(name, "FreeTDS"); }

// "used" or the refusal's message.
std::string OdbcVerdict(std::string_view text) {
  try {
    CheckOdbcConnectionString(text, Registered);
    return "used";
  } catch (const EDbError& e) {
    return e.what();
  }
}

std::string KeyRefused(const std::string& key, const std::string& why) {
  return "The connection string holds the key " + key + ", " + why + ", and was not used";
}
std::string DriverRefused(const std::string& driver) {
  return "The connection string names the ODBC driver \"" + driver +
         "\", which is not registered on this machine (odbcinst.ini), and was not used";
}

struct Case {
  std::string text;
  std::string expected;
};

TEST(OdbcConnectionString, KeysThatLoadALibraryOrWriteAFileAreRefusedWhereverADriverReadsThem) {
  const std::string loads = "which loads a library into the service";
  const std::string writes = "which makes the driver write a file";
  const std::string attributes = "which sets attributes of the driver manager (a trace file, a translation library)";
  const Case cases[] = {
      {"Driver=SQLite3;Database=/data/a.db;LoadExt=/tmp/x.so", KeyRefused("LoadExt", loads)},
      {"Driver=SQLite3;Database=/data/a.db;loadext=/tmp/x.so", KeyRefused("loadext", loads)},
      {"Driver=SQLite3;Database=/data/a.db; LoadExt =/tmp/x.so", KeyRefused("LoadExt", loads)},
      // SQLite's driver knows no braces: it reads a key inside them.
      {"Driver=SQLite3;Database={/data/a.db;LoadExt=/tmp/x.so}", KeyRefused("LoadExt", loads)},
      {"Driver=SQLite3;Database=/data/a.db;PWD={x;LOADEXT=/tmp/x.so}", KeyRefused("LOADEXT", loads)},
      {"Driver=SQLite3;Database=/data/a.db;\"LoadExt\"=/tmp/x.so", KeyRefused("LoadExt", loads)},
      {"Driver=SQLite3;Database=/data/a.db;TraceFile=/etc/profile", KeyRefused("TraceFile", writes)},
      {"Driver=SQLite3;Database=/data/a.db;NoTXN=1",
       KeyRefused("NoTXN", "which turns the driver's transactions off, and with them the rollback of every request")},
      {"Driver=FreeTDS;Server=db1;DumpFile=/etc/profile", KeyRefused("DumpFile", writes)},
      {"Driver=FreeTDS;Server=db1;DumpFileAppend=/etc/profile", KeyRefused("DumpFileAppend", writes)},
      {"FILEDSN=/tmp/a.dsn",
       KeyRefused("FILEDSN",
                  "which makes the driver manager read a data source, and the driver it loads, from a file")},
      {"DSN=Sales;SAVEFILE=/tmp/a.dsn", KeyRefused("SAVEFILE", "which makes the driver manager write a file")},
      {"Driver=SQLite3;DMConnAttr=[106]=/tmp/x.so", KeyRefused("DMConnAttr", attributes)},
      {"Driver=SQLite3;DMEnvAttr=[1]=1", KeyRefused("DMEnvAttr", attributes)},
      {"Driver=SQLite3;DMStmtAttr=[1]=1", KeyRefused("DMStmtAttr", attributes)},
      {"DSN=maria;PLUGIN_DIR=/tmp;DEFAULT_AUTH=x",
       KeyRefused("PLUGIN_DIR", "which names the folder the client loads its plugins from")},
      {"DSN=maria;DEFAULT_AUTH=x", KeyRefused("DEFAULT_AUTH", "which names an authentication plugin the client loads")},
      {"DSN=maria;InitStmt=DELETE FROM t", KeyRefused("InitStmt", "which runs a statement that no check sees")},
      // A name that holds a key is not the key.
      {"Driver=SQLite3;Database=/data/LoadExtras.db;MyLoadExt=1", "used"},
      {"Driver=SQLite3;Database=/data/a.db;Timeout=100;StepAPI=1;JournalMode=WAL", "used"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcVerdict(c.text), c.expected) << c.text;
}

TEST(OdbcConnectionString, ADriverIsNamedOnlyAsOneRegisteredOnTheMachine) {
  const Case cases[] = {
      {"Driver=/tmp/x.so;Database=/data/a.db", DriverRefused("/tmp/x.so")},
      {"Driver={/tmp/x.so}", DriverRefused("/tmp/x.so")},
      {"driver=libc.so.6", DriverRefused("libc.so.6")},
      {"  ;DRIVER=./x.so", DriverRefused("./x.so")},
      {"Driver={SQLite3};Driver=/tmp/x.so", DriverRefused("/tmp/x.so")},
      {"Driver=/tmp/x.so;Driver=SQLite3", DriverRefused("/tmp/x.so")},
      {"DSN=Sales;Driver=/tmp/x.so", DriverRefused("/tmp/x.so")},
      {"Driver={a}}b}", DriverRefused("a}b")},
      // The driver manager keeps blanks after '=': it would load " x.so".
      {"Driver= SQLite3", DriverRefused(" SQLite3")},
      {"Driver=SQLite3;Database=/data/a.db", "used"},
      {"Driver={SQLite3};Database=/data/a.db", "used"},
      {"driver=sqlite3;Database=/data/a.db", "used"},
      {"DSN=Sales;UID=u;PWD={a;b}", "used"},
      {"Driver=FreeTDS;Server=db1;Database=sales;UID=sa;PWD={x;y}", "used"},
      // A key with a blank before its '=' is no Driver to the driver manager.
      {"Driver =/tmp/x.so", "used"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcVerdict(c.text), c.expected) << c.text;
  // The driver manager reads no further than a NUL; a driver may.
  using namespace std::string_view_literals;
  EXPECT_EQ(OdbcVerdict("Driver=SQLite3\0;Driver=/tmp/x.so"sv),
            "The connection string holds a NUL character and was not used");
}

TEST(MariaDbHost, AHostIsOnlyAHost) {
  for (const char* host : {"", "db1", "127.0.0.1", "::1", "db1.example.com", "/run/mysqld/mysqld.sock"}) {
    EXPECT_NO_THROW(CheckMariaDbHost(host)) << host;
  }
  auto refusal = [](std::string_view host) -> std::string {
    try {
      CheckMariaDbHost(host);
      return "used";
    } catch (const EDbError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(refusal("db1;plugin_dir=/tmp;default_auth=mark"),
            "The connection text's host holds options for the MariaDB client (plugin_dir, default_auth), which may "
            "load a library into the service, and was not used");
  EXPECT_EQ(refusal("db1;"),
            "The connection text's host holds options for the MariaDB client (db1;), which may load a library into "
            "the service, and was not used");
  EXPECT_EQ(refusal("mark://db1"),
            "The connection text's host names a connection plugin of the MariaDB client (mark://), which it loads "
            "into the service, and was not used");
}

}  // namespace
}  // namespace kestrin::platform
