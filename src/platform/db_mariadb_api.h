#pragma once
// The entry points of the MariaDB/MySQL client (libmariadb.so.3) that the
// capture back end uses, looked up once in the library loaded at run time,
// and the few calls that both a capture's connection and the second
// connection that ends its query make (db_mariadb.cpp, db_mariadb_cancel.cpp).
#include <mariadb/mysql.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/db_driver.h"

namespace kestrin::platform::mariadb {

inline constexpr const char* kMariaDbLibrary = "libmariadb.so.3";

// The entry points the back end uses.
struct TMariaDbApi {
  decltype(&mysql_init) Init;
  decltype(&mysql_options) Options;
  decltype(&mysql_real_connect) RealConnect;
  decltype(&mysql_error) Error;
  decltype(&mysql_close) Close;
  decltype(&mysql_real_query) RealQuery;
  decltype(&mysql_use_result) UseResult;
  decltype(&mysql_num_fields) NumFields;
  decltype(&mysql_fetch_fields) FetchFields;
  decltype(&mysql_fetch_row) FetchRow;
  decltype(&mysql_fetch_lengths) FetchLengths;
  decltype(&mysql_free_result) FreeResult;
  decltype(&mysql_more_results) MoreResults;
  decltype(&mysql_next_result) NextResult;
  decltype(&mysql_get_socket) GetSocket;
  decltype(&mysql_errno) Errno;
  decltype(&mysql_thread_id) ThreadId;
  decltype(&mysql_stmt_init) StmtInit;
  decltype(&mysql_stmt_prepare) StmtPrepare;
  decltype(&mysql_stmt_field_count) StmtFieldCount;
  decltype(&mysql_stmt_errno) StmtErrno;
  decltype(&mysql_stmt_error) StmtError;
  decltype(&mysql_stmt_close) StmtClose;

  // The entry points of the library, loaded on first use; raises EDbError
  // when the library or one of them is missing.
  static const TMariaDbApi& Get() {
    static const TMariaDbApi api = [] {
      TDbLibrary& lib = TDbLibrary::Load(kMariaDbLibrary);
      TMariaDbApi a{};
      a.Init = reinterpret_cast<decltype(a.Init)>(lib.Symbol("mysql_init"));
      a.Options = reinterpret_cast<decltype(a.Options)>(lib.Symbol("mysql_options"));
      a.RealConnect = reinterpret_cast<decltype(a.RealConnect)>(lib.Symbol("mysql_real_connect"));
      a.Error = reinterpret_cast<decltype(a.Error)>(lib.Symbol("mysql_error"));
      a.Close = reinterpret_cast<decltype(a.Close)>(lib.Symbol("mysql_close"));
      a.RealQuery = reinterpret_cast<decltype(a.RealQuery)>(lib.Symbol("mysql_real_query"));
      a.UseResult = reinterpret_cast<decltype(a.UseResult)>(lib.Symbol("mysql_use_result"));
      a.NumFields = reinterpret_cast<decltype(a.NumFields)>(lib.Symbol("mysql_num_fields"));
      a.FetchFields = reinterpret_cast<decltype(a.FetchFields)>(lib.Symbol("mysql_fetch_fields"));
      a.FetchRow = reinterpret_cast<decltype(a.FetchRow)>(lib.Symbol("mysql_fetch_row"));
      a.FetchLengths = reinterpret_cast<decltype(a.FetchLengths)>(lib.Symbol("mysql_fetch_lengths"));
      a.FreeResult = reinterpret_cast<decltype(a.FreeResult)>(lib.Symbol("mysql_free_result"));
      a.MoreResults = reinterpret_cast<decltype(a.MoreResults)>(lib.Symbol("mysql_more_results"));
      a.NextResult = reinterpret_cast<decltype(a.NextResult)>(lib.Symbol("mysql_next_result"));
      a.GetSocket = reinterpret_cast<decltype(a.GetSocket)>(lib.Symbol("mysql_get_socket"));
      a.Errno = reinterpret_cast<decltype(a.Errno)>(lib.Symbol("mysql_errno"));
      a.ThreadId = reinterpret_cast<decltype(a.ThreadId)>(lib.Symbol("mysql_thread_id"));
      a.StmtInit = reinterpret_cast<decltype(a.StmtInit)>(lib.Symbol("mysql_stmt_init"));
      a.StmtPrepare = reinterpret_cast<decltype(a.StmtPrepare)>(lib.Symbol("mysql_stmt_prepare"));
      a.StmtFieldCount = reinterpret_cast<decltype(a.StmtFieldCount)>(lib.Symbol("mysql_stmt_field_count"));
      a.StmtErrno = reinterpret_cast<decltype(a.StmtErrno)>(lib.Symbol("mysql_stmt_errno"));
      a.StmtError = reinterpret_cast<decltype(a.StmtError)>(lib.Symbol("mysql_stmt_error"));
      a.StmtClose = reinterpret_cast<decltype(a.StmtClose)>(lib.Symbol("mysql_stmt_close"));
      return a;
    }();
    return api;
  }
};

// A connected client handle, closed when it goes.
struct TMysqlCloser {
  const TMariaDbApi* api;
  void operator()(MYSQL* mysql) const { api->Close(mysql); }
};
using TMysqlHandle = std::unique_ptr<MYSQL, TMysqlCloser>;

// Where a connection's notices go (what was done to end a query, told to
// its capture log).
using TNoticeHandler = std::function<void(const std::string&)>;

// A new connection for params: ioTimeouts bounds each read and write by
// timeoutSec too. Raises EDbError with the server's message.
TMysqlHandle Connect(const TMariaDbApi& api, const TMariaDbParams& params, unsigned timeoutSec, bool ioTimeouts);

// The first value of the first row sql gives; nullopt for NULL or no row.
// Raises EDbError with the server's message.
std::optional<std::string> QueryValue(const TMariaDbApi& api, MYSQL* mysql, const std::string& sql);

}  // namespace kestrin::platform::mariadb
