// A connection text reaches a client library only when it can make that
// library load nothing of the text's own choosing: an ODBC driver named as
// one registered on the machine, only keys known to be harmless for the kind
// of driver it names, wherever a driver may read a key; a MariaDB host that
// is a host.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/db_driver.h"

namespace kestrin::platform {
namespace {

// The drivers and data sources this test takes for registered, one of each
// kind the check knows and one it does not (odbcinst.ini finds a name in any
// letter case).
TOdbcRegistry Registry() {
  TOdbcRegistry registry;
  registry.DriverLibrary = [](const std::string& name) -> std::string {
    const std::pair<const char*, const char*> drivers[] = {
        {"SQLite3", "libsqlite3odbc.so"},
        {"FreeTDS", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"},
        {"MariaDB", "/usr/lib/libmaodbc.so"},
        {"MySQL", "/usr/lib/libmyodbc8w.so"},
        {"PostgreSQL Unicode", "/usr/lib/psqlodbcw.so"},
        {"Other", "/opt/other/libotherodbc.so"},
    };
    for (const auto& [driver, library] : drivers) {
      if (SameText(name, driver)) return library;
    }
    return {};
  };
  registry.DataSourceLibrary = [](const std::string& name) -> std::string {
    if (SameText(name, "Sales")) return "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
    if (SameText(name, "Notes")) return "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc-0.9998.so";
    if (SameText(name, "Legacy")) return "/opt/other/libotherodbc.so";
    return {};
  };
  return registry;
}

// "used" or the refusal's message.
std::string OdbcVerdict(std::string_view text) {
  try {
    CheckOdbcConnectionString(text, Registry());
    return "used";
  } catch (const EDbError& e) {
    return e.what();
  }
}

std::string KeyRefused(const std::string& key, const std::string& driver) {
  return "The connection string holds the key " + key + ", which is not known to be harmless for the " + driver +
         " ODBC driver, and was not used";
}
std::string UnknownKindRefused(const std::string& key) {
  return "The connection string holds the key " + key +
         ", which is not known to be harmless for an ODBC driver of a kind the service does not know (for it only "
         "DSN, DRIVER, UID and PWD pass; its other settings belong in a data source in odbc.ini), and was not used";
}
std::string DriverRefused(const std::string& driver) {
  return "The connection string names the ODBC driver \"" + driver +
         "\", which is not registered on this machine (odbcinst.ini), and was not used";
}
const std::string kPasswordRefused =
    "The connection string's password holds a ';' and then a '=', which an ODBC driver may read as a key, and was "
    "not used";

struct Case {
  std::string text;
  std::string expected;
};

TEST(OdbcConnectionString, OnlyKeysKnownToBeHarmlessForTheNamedDriverPass) {
  const Case cases[] = {
      // SQLite: a key that changes the file for good, loads a library,
      // writes a file or turns the rollback off.
      {"Driver=SQLite3;Database=/data/a.db;Timeout=100;StepAPI=1;JournalMode=WAL", KeyRefused("JournalMode", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;SyncPragma=OFF", KeyRefused("SyncPragma", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;LoadExt=/tmp/x.so", KeyRefused("LoadExt", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;loadext=/tmp/x.so", KeyRefused("loadext", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db; LoadExt =/tmp/x.so", KeyRefused("LoadExt", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;\"LoadExt\"=/tmp/x.so", KeyRefused("LoadExt", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;TraceFile=/etc/profile", KeyRefused("TraceFile", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;NoTXN=1", KeyRefused("NoTXN", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;NoCreat=0", KeyRefused("NoCreat", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;MyLoadExt=1", KeyRefused("MyLoadExt", "SQLite")},
      {"DSN=Notes;JournalMode=WAL", KeyRefused("JournalMode", "SQLite")},
      {"Driver=SQLite3;Database=/data/LoadExtras.db;Timeout=100;StepAPI=1;ShortNames=1;LongNames=0;NoWCHAR=1;"
       "BigInt=1;JDConv=0;FKSupport=1",
       "used"},
      // FreeTDS: dump files, a database file the server attaches, the
      // service's own log-on.
      {"Driver=FreeTDS;Server=db1;DumpFile=/etc/profile", KeyRefused("DumpFile", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1;DumpFileAppend=/etc/profile", KeyRefused("DumpFileAppend", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1;DebugFlags=0xffff", KeyRefused("DebugFlags", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1;AttachDbFilename=/srv/x.mdf", KeyRefused("AttachDbFilename", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1;Trusted_Connection=Yes", KeyRefused("Trusted_Connection", "FreeTDS")},
      {"DSN=Sales;DumpFile=/tmp/d", KeyRefused("DumpFile", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1,1433;Database=sales;UID=sa;PWD={x;y};TDS_Version=7.4;APP=kestrin;Timeout=30;"
       "ClientCharset=UTF-8;Encryption=require;ApplicationIntent=ReadOnly;Port=1433",
       "used"},
      // The MariaDB and MySQL drivers: a statement at connect, plugins,
      // local files, option bits, the client's option file.
      {"Driver=MariaDB;Server=db1;INITSTMT=DELETE FROM t", KeyRefused("INITSTMT", "MariaDB")},
      {"Driver=MariaDB;Server=db1;PLUGIN_DIR=/tmp", KeyRefused("PLUGIN_DIR", "MariaDB")},
      {"Driver=MariaDB;Server=db1;USE_MYCNF=1", KeyRefused("USE_MYCNF", "MariaDB")},
      {"Driver=MariaDB;Server=db1;OPTION=67108864", KeyRefused("OPTION", "MariaDB")},
      {"Driver=MySQL;Server=db1;ENABLE_LOCAL_INFILE=1", KeyRefused("ENABLE_LOCAL_INFILE", "MySQL")},
      {"Driver=MySQL;Server=db1;DEFAULT_AUTH=mark", KeyRefused("DEFAULT_AUTH", "MySQL")},
      {"Driver=MySQL;Server=db1;INITSTMT=SET @a=1", KeyRefused("INITSTMT", "MySQL")},
      {"Driver=MariaDB;Server=db1;Port=3306;Database=sales;UID=u;PWD=p;CHARSET=utf8mb4;CONN_TIMEOUT=5;SSLVERIFY=1",
       "used"},
      {"Driver=MySQL;Server=db1;Port=3306;DB=sales;User=u;Password=p;Socket=/run/mysqld/mysqld.sock", "used"},
      // PostgreSQL: SQL run at connect (also by its short name), log files,
      // the client's own options.
      {"Driver=PostgreSQL Unicode;Servername=db1;ConnSettings=DELETE FROM t", KeyRefused("ConnSettings", "PostgreSQL")},
      {"Driver=PostgreSQL Unicode;Servername=db1;A6=DELETE FROM t", KeyRefused("A6", "PostgreSQL")},
      {"Driver=PostgreSQL Unicode;Servername=db1;CommLog=1", KeyRefused("CommLog", "PostgreSQL")},
      {"Driver=PostgreSQL Unicode;Servername=db1;Debug=1", KeyRefused("Debug", "PostgreSQL")},
      {"Driver=PostgreSQL Unicode;Servername=db1;pqopt={options=-c default_transaction_read_only=off}",
       KeyRefused("pqopt", "PostgreSQL")},
      {"Driver=PostgreSQL Unicode;Servername=db1;Port=5432;Database=sales;Username=u;Password=p;SSLmode=require;"
       "ReadOnly=1",
       "used"},
      // A driver of a kind the check does not know: the driver manager's
      // keys only.
      {"Driver=Other;Server=db1", UnknownKindRefused("Server")},
      {"DSN=Legacy;Database=x", UnknownKindRefused("Database")},
      {"DSN=Unregistered;UID=u",
       "The connection string names the ODBC data source \"Unregistered\", which is not registered on this machine "
       "(odbc.ini), and was not used"},
      {"Database=/data/a.db", UnknownKindRefused("Database")},
      {"Driver=Other;UID=u;PWD=p", "used"},
      {"DSN=Legacy;UID=u;PWD={p;q}", "used"},
      // The driver manager's own keys that read or write files or set its
      // attributes pass for no driver.
      {"FILEDSN=/tmp/a.dsn", UnknownKindRefused("FILEDSN")},
      {"DSN=Sales;SAVEFILE=/tmp/a.dsn", KeyRefused("SAVEFILE", "FreeTDS")},
      {"Driver=SQLite3;DMConnAttr=[106]=/tmp/x.so", KeyRefused("DMConnAttr", "SQLite")},
      {"Driver=SQLite3;DMEnvAttr=[1]=1", KeyRefused("DMEnvAttr", "SQLite")},
      {"Driver=FreeTDS;DMStmtAttr=[1]=1", KeyRefused("DMStmtAttr", "FreeTDS")},
      // Two kinds named: only the keys both take.
      {"DSN=Sales;Driver=SQLite3;Database=x;Server=db1",
       "The connection string holds the key Server, which is not known to be harmless for the SQLite and FreeTDS ODBC "
       "drivers, and was not used"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcVerdict(c.text), c.expected) << c.text;
}

TEST(OdbcConnectionString, AKeyCountsWhereverADriverMayReadIt) {
  const Case cases[] = {
      // SQLite's driver knows no braces: it reads a key inside them.
      {"Driver=SQLite3;Database={/data/a.db;JournalMode=WAL}", KeyRefused("JournalMode", "SQLite")},
      {"Driver=SQLite3;Database=/data/a.db;PWD={x;LOADEXT=/tmp/x.so}", kPasswordRefused},
      {"Driver=SQLite3;Database=/data/a.db;PWD={x;y}", "used"},
      // A driver that reads braces takes a value in plain braces whole.
      {"Driver=FreeTDS;Server=db1;PWD={x;DumpFile=/tmp/d}", "used"},
      {"Driver=PostgreSQL Unicode;Servername=db1;Password={a;b=c}", "used"},
      // Braces that drivers end in different places hide nothing.
      {"Driver=FreeTDS;Server=db1;Database={x}};DumpFile=/tmp/d}", KeyRefused("DumpFile", "FreeTDS")},
      {"Driver=FreeTDS;Server=db1;PWD={x}junk;DumpFile=/tmp/d", KeyRefused("DumpFile", "FreeTDS")},
      // A driver may split at every ';' before it looks for '='.
      {"Driver=PostgreSQL Unicode;Servername=db1;junk;ConnSettings=DELETE FROM t",
       KeyRefused("ConnSettings", "PostgreSQL")},
      // A key with ';' in it is no key a driver takes.
      {"Driver=SQLite3;Database=/data/a.db;;", "used"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcVerdict(c.text), c.expected) << c.text;
}

TEST(OdbcConnectionString, TheSqliteDriverIsToldNeverToMakeADatabase) {
  // SQLite's driver takes the first of a key: the service's comes first.
  EXPECT_EQ(CheckOdbcConnectionString("Driver=SQLite3;Database=/data/a.db", Registry()),
            "NoCreat=1;Driver=SQLite3;Database=/data/a.db");
  EXPECT_EQ(CheckOdbcConnectionString("DSN=Notes", Registry()), "NoCreat=1;DSN=Notes");
  EXPECT_EQ(CheckOdbcConnectionString("Driver=FreeTDS;Server=db1", Registry()), "Driver=FreeTDS;Server=db1");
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
            "load a library into the capture process, and was not used");
  EXPECT_EQ(refusal("db1;"),
            "The connection text's host holds options for the MariaDB client (db1;), which may load a library into "
            "the capture process, and was not used");
  EXPECT_EQ(refusal("mark://db1"),
            "The connection text's host names a connection plugin of the MariaDB client (mark://), which it loads "
            "into the capture process, and was not used");
}

}  // namespace
}  // namespace kestrin::platform
