#pragma once
// The few entry points and structures of the Firebird client library
// (libfbclient.so.2, its legacy isc_* interface) the capture back end uses,
// declared here from the library's public interface description. Every call
// goes through the library loaded at run time.
#include <cstdint>
#include <string>

#include "platform/db_driver.h"

namespace kestrin::platform::firebird {

using TStatus = intptr_t;  // one element of a status vector
using THandle = uint32_t;  // database, transaction, statement and blob handles
constexpr int kStatusLength = 20;
using TStatusVector = TStatus[kStatusLength];

// A blob's identifier as it arrives in a row.
struct TQuad {
  int32_t High;
  uint32_t Low;
};

// One column of a statement's description (XSQLVAR).
struct TSqlVar {
  int16_t SqlType;
  int16_t SqlScale;
  int16_t SqlSubType;
  int16_t SqlLen;
  char* SqlData;
  int16_t* SqlInd;
  int16_t SqlNameLength;
  char SqlName[32];
  int16_t RelNameLength;
  char RelName[32];
  int16_t OwnNameLength;
  char OwnName[32];
  int16_t AliasNameLength;
  char AliasName[32];
};

// A statement's description (XSQLDA), followed in memory by Sqln columns.
struct TSqlDa {
  int16_t Version;
  char SqlDaId[8];
  int32_t SqlDabc;
  int16_t Sqln;
  int16_t Sqld;
  TSqlVar SqlVar[1];
};

// A database with its transaction parameter block (ISC_TEB).
struct TTransactionBlock {
  THandle* Database;
  int32_t TpbLength;
  const char* Tpb;
};

constexpr uint16_t kSqlDaVersion = 1;
constexpr uint16_t kDialect = 3;

// Column types (the low bit marks a nullable column).
constexpr int16_t kSqlVarying = 448;
constexpr int16_t kSqlText = 452;
constexpr int16_t kSqlDouble = 480;
constexpr int16_t kSqlFloat = 482;
constexpr int16_t kSqlLong = 496;
constexpr int16_t kSqlShort = 500;
constexpr int16_t kSqlTimestamp = 510;
constexpr int16_t kSqlBlob = 520;
constexpr int16_t kSqlDFloat = 530;
constexpr int16_t kSqlArray = 540;
constexpr int16_t kSqlQuad = 550;
constexpr int16_t kSqlTime = 560;
constexpr int16_t kSqlDate = 570;
constexpr int16_t kSqlInt64 = 580;
constexpr int16_t kSqlBoolean = 32764;
constexpr int16_t kSqlNull = 32766;

// Character sets (the low byte of a text column's sub-type).
constexpr int16_t kCharsetNone = 0;
constexpr int16_t kCharsetOctets = 1;

// Database parameter block items.
constexpr char kDpbVersion1 = 1;
constexpr char kDpbUserName = 28;
constexpr char kDpbPassword = 29;
constexpr char kDpbLcCtype = 48;
// Transaction parameter block items.
constexpr char kTpbVersion3 = 3;
constexpr char kTpbWait = 6;
constexpr char kTpbRead = 8;
constexpr char kTpbReadCommitted = 15;
constexpr char kTpbRecVersion = 17;
// Statement information.
constexpr char kInfoSqlStmtType = 21;
constexpr char kInfoEnd = 1;
constexpr int kStmtSelect = 1;
constexpr int kStmtExecProcedure = 8;
constexpr int kStmtSelectForUpdate = 12;

constexpr uint16_t kDsqlDrop = 2;
constexpr uint16_t kCancelRaise = 3;
constexpr TStatus kFetchEnd = 100;
constexpr TStatus kSegment = 335544366;
constexpr TStatus kSegmentEof = 335544367;

// The entry points, resolved once from the loaded library.
struct TApi {
  using Attach = TStatus (*)(TStatus*, int16_t, const char*, THandle*, int16_t, const char*);
  using Detach = TStatus (*)(TStatus*, THandle*);
  using StartMultiple = TStatus (*)(TStatus*, THandle*, int16_t, TTransactionBlock*);
  using EndTransaction = TStatus (*)(TStatus*, THandle*);
  using AllocateStatement = TStatus (*)(TStatus*, THandle*, THandle*);
  using Prepare = TStatus (*)(TStatus*, THandle*, THandle*, uint16_t, const char*, uint16_t, TSqlDa*);
  using Describe = TStatus (*)(TStatus*, THandle*, uint16_t, TSqlDa*);
  using Execute = TStatus (*)(TStatus*, THandle*, THandle*, uint16_t, TSqlDa*);
  using Execute2 = TStatus (*)(TStatus*, THandle*, THandle*, uint16_t, TSqlDa*, TSqlDa*);
  using ExecuteImmediate = TStatus (*)(TStatus*, THandle*, THandle*, uint16_t, const char*, uint16_t, TSqlDa*);
  using Fetch = TStatus (*)(TStatus*, THandle*, uint16_t, TSqlDa*);
  using FreeStatement = TStatus (*)(TStatus*, THandle*, uint16_t);
  using SqlInfo = TStatus (*)(TStatus*, THandle*, int16_t, const char*, int16_t, char*);
  using OpenBlob = TStatus (*)(TStatus*, THandle*, THandle*, THandle*, TQuad*, uint16_t, const unsigned char*);
  using GetSegment = TStatus (*)(TStatus*, THandle*, uint16_t*, uint16_t, char*);
  using CloseBlob = TStatus (*)(TStatus*, THandle*);
  using Interpret = int32_t (*)(char*, unsigned, const TStatus**);
  using CancelOperation = TStatus (*)(TStatus*, THandle*, uint16_t);

  Attach AttachDatabase;
  Detach DetachDatabase;
  StartMultiple StartTransaction;
  EndTransaction Commit;
  EndTransaction Rollback;
  AllocateStatement Allocate;
  Prepare PrepareStatement;
  Describe DescribeStatement;
  Execute ExecuteStatement;
  Execute2 ExecuteStatement2;
  ExecuteImmediate Immediate;
  Fetch FetchRow;
  FreeStatement Free;
  SqlInfo StatementInfo;
  OpenBlob OpenBlob2;
  GetSegment Segment;
  CloseBlob CloseBlobHandle;
  Interpret InterpretStatus;
  CancelOperation Cancel;

  // Loads libfbclient.so.2; raises EDbError naming it when it is missing.
  static const TApi& Get();
  // The engine's message for a failed call's status vector.
  std::string Message(const TStatusVector& status) const;
  // Raises EDbError with the message when status holds an error.
  void Check(const TStatusVector& status) const;
};

}  // namespace kestrin::platform::firebird
