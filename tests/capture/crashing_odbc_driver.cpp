// An ODBC driver for the tests, registered by name in a test odbcinst.ini:
// it connects to nothing, and its statement execution faults the process
// when the statement's text asks for it ("abort": abort(); "null": a write
// through a null pointer). "spawn" starts a process of its own (a "sleep
// 600", whose pid it writes to the file KESTRIN_TEST_SPAWNED_PID names), as
// a driver may, and with "hold" the statement then runs until it is
// cancelled. Any other statement gives one column and no rows. No text
// check can tell such a statement from an ordinary query.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Each statement handle is one of these, made by SQLAllocHandle and deleted by SQLFreeHandle; its
// text is set by SQLPrepare or SQLExecDirect and read by SQLExecute.
struct TStatement {
  std::string Text;
  // Atomic because SQLCancel may set it from another thread while SQLExecute polls it in its
  // "hold" loop.
  std::atomic<bool> Cancelled{false};
};

// Environment and connection handles are all the address of this one int, so they carry no state
// and SQLFreeHandle need delete only statements.
int gHandle = 0;  // what every handle but a statement points at

// Starts "sleep 600" in the caller's process group and tells its pid.
void Spawn() {
  // The child replaces itself with sleep at once; only the parent goes on to report the pid.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The pid is told only when the variable names a file and the fork succeeded (child > 0).
  if (const char* file = std::getenv("KESTRIN_TEST_SPAWNED_PID"); file != nullptr && child > 0) {
    const std::string temporary = std::string(file) + ".part";
    if (std::FILE* out = std::fopen(temporary.c_str(), "w")) {
      std::fprintf(out, "%d\n", static_cast<int>(child));
      std::fclose(out);
      // The pid is written to a ".part" file beside the target and then renamed over it, so a
      // reader that waits for the file never sees it half written.
      std::rename(temporary.c_str(), file);
    }
  }
}

// A length of SQL_NTS means the text ends at its first zero byte; any other length is taken as the
// byte count.
void SetText(TStatement* statement, SQLCHAR* text, SQLINTEGER length) {
  const char* begin = reinterpret_cast<const char*>(text);
  statement->Text = length == SQL_NTS ? std::string(begin) : std::string(begin, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE /*input*/, SQLHANDLE* output) {
  *output = type == SQL_HANDLE_STMT ? static_cast<SQLHANDLE>(new TStatement) : static_cast<SQLHANDLE>(&gHandle);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  // Other handle types point at gHandle and must not be freed.
  if (type == SQL_HANDLE_STMT) delete static_cast<TStatement*>(handle);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT /*statement*/, SQLUSMALLINT /*option*/) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  // Every connection attribute reads back as zero, written SQLULEN wide.
  if (value != nullptr) std::memset(value, 0, sizeof(SQLULEN));
  if (length != nullptr) *length = sizeof(SQLULEN);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  if (value != nullptr) std::memset(value, 0, sizeof(SQLULEN));
  if (length != nullptr) *length = sizeof(SQLULEN);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT) {
  const std::string text = inLength == SQL_NTS
                               ? std::string(reinterpret_cast<const char*>(in))
                               : std::string(reinterpret_cast<const char*>(in), static_cast<std::size_t>(inLength));
  if (out != nullptr && outMax > 0) {
    // Copies as much as fits and always ends with a zero byte: with outMax 10 and a 25-byte
    // string, 9 bytes are copied, out[9] is 0, and outLength still says 25.
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(outMax - 1));
    std::memcpy(out, text.data(), copied);
    out[copied] = 0;
  }
  if (outLength != nullptr) *outLength = static_cast<SQLSMALLINT>(text.size());
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* length) {
  // Only the ODBC version is answered; every other info type gives an empty string.
  const char* text = type == SQL_DRIVER_ODBC_VER ? "03.00" : "";
  if (value != nullptr && max > 0) {
    std::memset(value, 0, static_cast<std::size_t>(max));
    // The buffer was zeroed first and strncpy copies at most max - 1 bytes, so the result always
    // stays terminated.
    std::strncpy(static_cast<char*>(value), text, static_cast<std::size_t>(max) - 1);
  }
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(std::strlen(text));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  SetText(static_cast<TStatement*>(statement), text, length);
  return SQL_SUCCESS;
}

// The checks are substring matches in this order, so a text with both "spawn" and "hold" starts
// its process and then holds.
SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
  auto* statement = static_cast<TStatement*>(handle);
  const std::string& text = statement->Text;
  if (text.find("abort") != std::string::npos) std::abort();
  if (text.find("null") != std::string::npos) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (text.find("spawn") != std::string::npos) Spawn();
  if (text.find("hold") != std::string::npos) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    // Polls every 10 ms until SQLCancel sets the flag or 600 seconds pass.
    while (!statement->Cancelled.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A held statement fails whether it was cancelled or timed out; SQLGetDiagRec gives no record,
    // so the caller sees no message.
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  SetText(static_cast<TStatement*>(statement), text, length);
  return SQLExecute(statement);
}

// Every statement reports one column, described by SQLDescribeCol below.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* count) {
  *count = 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT, SQLUSMALLINT, SQLCHAR* name, SQLSMALLINT max, SQLSMALLINT* length,
                                 SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  // The name "N" needs two bytes with its terminator, so it is written only when max is above 1.
  if (name != nullptr && max > 1) {
    name[0] = 'N';
    name[1] = 0;
  }
  if (length != nullptr) *length = 1;
  if (type != nullptr) *type = SQL_INTEGER;
  if (size != nullptr) *size = 10;
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

// With no row ever fetched, any statement that does not fault or hold yields one integer column
// and an empty result.
SQLRETURN SQL_API SQLFetch(SQLHSTMT) { return SQL_NO_DATA; }

SQLRETURN SQL_API SQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) { return SQL_NO_DATA; }

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

// Only marks the statement; the executing thread sees the flag on its next poll and returns.
SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
  static_cast<TStatement*>(handle)->Cancelled.store(true);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                SQLSMALLINT*) {
  // No diagnostics are ever kept, so errors from this driver carry no text.
  return SQL_NO_DATA;
}

}  // extern "C"
