// The check of an ODBC connection string, which comes from the server,
// before the driver manager is called: against a registry of one driver of
// each kind the check knows (chosen by the first byte's value modulo 6, or a
// data source's name) and one it does not. A string that passes comes back
// whole behind the keys the service adds, names registered drivers only, and
// holds no key known to do harm (a library, a file, a statement, the journal)
// where a reader takes one: among the driver manager's pairs, or, for a
// driver that knows no braces, in any run between ';' up to its '='.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_support.h"
#include "platform/ascii_text.h"
#include "platform/db_driver.h"

using namespace kestrin;

namespace {

constexpr std::pair<std::string_view, std::string_view> kDrivers[] = {
    {"SQLite3", "/usr/lib/odbc/libsqlite3odbc.so"}, {"FreeTDS", "libtdsodbc.so"},
    {"MariaDB", "/usr/lib/libmaodbc.so"},           {"MySQL", "/usr/lib/libmyodbc8w.so"},
    {"PostgreSQL", "/usr/lib/psqlodbcw.so"},        {"Other", "/opt/libotherodbc.so"},
};

// Keys that load a library, read or write a file, run a statement or change
// the database, of one driver or another.
constexpr std::string_view kHarmful[] = {
    "FILEDSN",        "SAVEFILE",
    "DMEnvAttr",      "DMConnAttr",
    "DMStmtAttr",     "LoadExt",
    "TraceFile",      "NoTXN",
    "JournalMode",    "SyncPragma",
    "NoCreat",        "DumpFile",
    "DumpFileAppend", "AttachDbFilename",
    "INITSTMT",       "PLUGIN_DIR",
    "DEFAULT_AUTH",   "ENABLE_LOCAL_INFILE",
    "ConnSettings",   "A6",
    "CommLog",        "Debug",
    "pqopt",
};

bool Harmful(std::string_view key) {
  key = platform::TrimView(key, " \t\n\v\f\r\"'");
  for (std::string_view harmful : kHarmful) {
    if (platform::SameText(key, harmful)) return true;
  }
  return false;
}

// Whether the driver of library reads a value in braces as the driver
// manager does (SQLite's and one of an unknown kind do not).
bool ReadsBraces(std::string_view library) {
  return !library.empty() && library != kDrivers[0].second && library != kDrivers[5].second;
}

platform::TOdbcRegistry Registry() {
  platform::TOdbcRegistry registry;
  registry.DriverLibrary = [](const std::string& name) -> std::string {
    for (const auto& [driver, library] : kDrivers) {
      if (platform::SameText(name, driver)) return std::string(library);
    }
    return {};
  };
  // A data source of each driver, named after it with "DS" in front.
  registry.DataSourceLibrary = [registry](const std::string& name) -> std::string {
    return name.size() > 2 && name.starts_with("DS") ? registry.DriverLibrary(name.substr(2)) : std::string();
  };
  return registry;
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  seeds.Add("sqlite", std::string(1, 0) + "Database=/srv/a.db;PWD={x;y};JournalMode=WAL");
  seeds.Add("freetds", std::string(1, 1) + "Server=db1,1433;Database=sales;UID=sa;PWD={a;DumpFile=b};TDS_Version=7.4");
  seeds.Add("postgresql", std::string(1, 4) + "Servername=db1;junk;ConnSettings=DELETE FROM t;Password={a}}b}");
  seeds.Add("dsn", std::string(1, 6) + "DSN=DSSQLite3; LoadExt =x;DRIVER=/tmp/x.so");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % 7;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // A driver named in front, or none (the text may name its own). With no
  // driver and no data source the kind is unknown: no braces.
  const std::string text =
      choice < std::size(kDrivers) ? "Driver=" + std::string(kDrivers[choice].first) + ";" + rest : rest;
  std::string passed;
  try {
    passed = platform::CheckOdbcConnectionString(text, Registry());
  } catch (const platform::EDbError&) {
    return 0;
  }
  if (!passed.ends_with(text)) fuzz::Fail("a string that passed was changed");
  const std::string_view added = std::string_view(passed).substr(0, passed.size() - text.size());
  if (!added.empty() && added != "NoCreat=1;") fuzz::Fail("the check added more than NoCreat=1");
  // The driver manager's pairs: after blanks and ';', a key up to '=', a
  // value to ';' or in braces ("}}" is one '}').
  bool readsBraces = true;
  bool named = false;
  for (std::size_t at = 0;;) {
    while (at < text.size() && (std::string_view(" \t\n\v\f\r;").find(text[at]) != std::string_view::npos)) ++at;
    const std::size_t equals = text.find('=', at);
    if (at >= text.size() || equals == std::string::npos) break;
    const std::string_view key = std::string_view(text).substr(at, equals - at);
    if (key.find(';') == std::string_view::npos && Harmful(key)) fuzz::Fail("a harmful key passed the driver manager");
    std::string value;
    at = equals + 1;
    if (at < text.size() && text[at] == '{') {
      for (++at; at < text.size() && (text[at] != '}' || (at + 1 < text.size() && text[at + 1] == '}'));) {
        value += text[at];
        at += text[at] == '}' ? 2 : 1;
      }
      if (at < text.size()) ++at;
    } else {
      const std::size_t end = std::min(text.find(';', at), text.size());
      value = text.substr(at, end - at);
      at = end;
    }
    if (platform::SameText(key, "DRIVER") || platform::SameText(key, "DSN")) named = true;
    if (platform::SameText(key, "DRIVER")) {
      const std::string library = Registry().DriverLibrary(value);
      if (library.empty()) fuzz::Fail("an unregistered driver passed");
      readsBraces = readsBraces && ReadsBraces(library);
    } else if (platform::SameText(key, "DSN")) {
      readsBraces = readsBraces && ReadsBraces(Registry().DataSourceLibrary(value));
    }
  }
  // A driver that knows no braces takes a key at every ';'.
  if (!readsBraces || !named) {
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find(';', at), text.size());
      const std::size_t equals = text.find('=', at);
      if (equals < end && Harmful(std::string_view(text).substr(at, equals - at)))
        fuzz::Fail("a harmful key passed a driver that knows no braces");
      at = end + 1;
    }
  }
  return 0;
}
