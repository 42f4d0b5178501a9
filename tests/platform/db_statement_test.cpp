// The words of a request decide, before it is sent, whether it may run: one
// query (or a call of a procedure), nothing after it, nothing that moves a
// generator or a sequence, with quotes and comments read as each engine
// reads them.
#include <gtest/gtest.h>

#include <string>

#include "platform/db_driver.h"
#include "platform/db_statement.h"

namespace kestrin::platform {
namespace {

constexpr const char* kQuery = "query";
constexpr const char* kCall = "call";

// "query", "call" or the refusal's message.
std::string Verdict(TSqlDialect dialect, std::string_view sql, bool backslashEscapes = true) {
  try {
    return CheckReadOnlyRequest(sql, dialect, backslashEscapes) == TStatementKind::Call ? kCall : kQuery;
  } catch (const EDbError& e) {
    return e.what();
  }
}

struct Case {
  std::string_view sql;
  std::string expected;
};

const std::string kNotAQuery(kNotAQueryMessage);
const std::string kSeveral(kSeveralStatementsMessage);
const std::string kAmbiguous(kAmbiguousCommentMessage);

TEST(ReadOnlyRequest, MariaDbRunsOneQueryOrCallByItsFirstWord) {
  const Case cases[] = {
      {"SELECT 1", kQuery},
      {"  -- a note\n/* and another */ select 1", kQuery},
      {"# a note\nWITH x AS (SELECT 1) SELECT * FROM x", kQuery},
      {"(SELECT 1) UNION (SELECT 2)", kQuery},
      {"VALUES (1), (2)", kQuery},
      {"TABLE t", kQuery},
      {"SHOW TABLES", kQuery},
      {"DESCRIBE t", kQuery},
      {"desc t", kQuery},
      {"EXPLAIN SELECT 1", kQuery},
      {"CALL reading(1)", kCall},
      {"SELECT 1;", kQuery},
      {"SELECT 1;  -- done\n/* all */", kQuery},
      // Table maintenance commits on its own, whatever the transaction.
      {"OPTIMIZE TABLE t", kNotAQuery},
      {"ANALYZE TABLE t PERSISTENT FOR ALL", kNotAQuery},
      {"REPAIR TABLE t", kNotAQuery},
      {"CHECK TABLE t", kNotAQuery},
      {"DELETE/* x */FROM t", kNotAQuery},
      {"SET @x = 1", kNotAQuery},
      {"EXEC p", kNotAQuery},
      {"", kNotAQuery},
      {"-- nothing but a comment", kNotAQuery},
      {"(", kNotAQuery},
      // MariaDB runs the text of an executable comment.
      {"/*!50000 DELETE FROM t*/", std::string(kExecutableCommentMessage)},
      {"SELECT 1 /*M!100100 , 2 */", std::string(kExecutableCommentMessage)},
      {"SELECT '/*!50000 x */' AS text", kQuery},
      {"SELECT 1; DELETE FROM t; COMMIT", kSeveral},
      {"SELECT 1; -- and\nDELETE FROM t", kSeveral},
      {"SELECT ';' AS semicolon, `a;b`, \"c;d\" FROM t", kQuery},
      {"SELECT 'it''s; fine'", kQuery},
      // "--" without a blank after it is two minus signs.
      {"SELECT 1--1; DELETE FROM t", kSeveral},
      {"SELECT 1 -- 1; DELETE FROM t", kQuery},
      {"SELECT 1 /* a /* b */ FROM t", kAmbiguous},
      {"SELECT 1 -- a\rDELETE FROM t\n", kAmbiguous},
      {"SELECT 1 -- a\r\nFROM t", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::MariaDb, c.sql), c.expected) << c.sql;
}

TEST(ReadOnlyRequest, MariaDbStringsFollowTheServersBackslashMode) {
  // With backslash escapes the ';' stands inside the text; without them the
  // text ends at the second quote.
  const std::string_view sql = "SELECT 'a\\'; DELETE FROM t; -- '";
  EXPECT_EQ(Verdict(TSqlDialect::MariaDb, sql, true), kQuery);
  EXPECT_EQ(Verdict(TSqlDialect::MariaDb, sql, false), kSeveral);
  // A name in backticks knows no backslash escapes.
  EXPECT_EQ(Verdict(TSqlDialect::MariaDb, "SELECT `a\\`; DELETE FROM t"), kSeveral);
}

TEST(ReadOnlyRequest, OdbcAlsoRunsProceduresAndRefusesBatchesWithoutSemicolons) {
  const std::string runTimeSql =
      "The statement runs SQL made at run time (EXEC of a text or a variable, sp_executesql), which cannot be "
      "checked, and was not run";
  const Case cases[] = {
      {"SELECT [a;b], \"c;d\", `e;f` FROM #temp", kQuery},
      {"EXEC dbo.report @year = 2024, @name = N'x'", kCall},
      {"EXECUTE [report]", kCall},
      {"CALL report", kCall},
      {"SELECT 1; DELETE FROM t; COMMIT", kSeveral},
      // SQL Server runs a batch whose statements no ';' separates.
      {"SELECT 1 DELETE FROM t COMMIT", "The request holds a statement that is not a query (DELETE) and was not run"},
      {"SELECT 1 SET IMPLICIT_TRANSACTIONS OFF",
       "The request holds a statement that is not a query (SET) and was not run"},
      {"EXEC report commit", "The request holds a statement that is not a query (COMMIT) and was not run"},
      {"WITH c AS (SELECT 1 AS n) DELETE FROM t",
       "The request holds a statement that is not a query (DELETE) and was not run"},
      {"SELECT * INTO copy FROM t", "The request holds a statement that is not a query (INTO) and was not run"},
      {"SELECT 'DELETE', [commit], \"set\" FROM t -- delete\n", kQuery},
      {"EXEC ('DELETE FROM t')", runTimeSql},
      {"EXEC @procedure", runTimeSql},
      {"EXEC sp_executesql N'DELETE FROM t'", runTimeSql},
      {"EXEC master..[SP_EXECUTESQL] N'DELETE FROM t'", runTimeSql},
      {"SELECT * FROM OPENQUERY(other, 'DELETE FROM t')",
       "The statement runs SQL made at run time (OPENQUERY), which cannot be checked, and was not run"},
      {"SELECT NEXT VALUE FOR dbo.numbers", std::string(kMovesSequenceMessage)},
      {"PRAGMA user_version = 5", kNotAQuery},
      {"REPLACE INTO t VALUES (1)", kNotAQuery},
      {"{call report}", kNotAQuery},
      // '#' names a temporary table; it begins no comment.
      {"SELECT 1 # x\nDELETE FROM t", "The request holds a statement that is not a query (DELETE) and was not run"},
      {"SELECT 1 /* /* */ DELETE */", kAmbiguous},
      {"SELECT [a]]; DELETE FROM t; --]", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
}

TEST(ReadOnlyRequest, FirebirdRefusesWhatMovesAGenerator) {
  const std::string moves(kMovesGeneratorMessage);
  const Case cases[] = {
      {"SELECT GEN_ID(g, 0) FROM RDB$DATABASE", kQuery},
      {"select gen_id ( \"G\" /* now */ , 00 ) from rdb$database", kQuery},
      {"SELECT GEN_ID(g, -1000) FROM RDB$DATABASE", moves},
      {"SELECT Gen_Id(g,1) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID(g, 0 + 1) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID(g, 0.0) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID FROM RDB$DATABASE", moves},
      {"SELECT NEXT VALUE FOR g FROM RDB$DATABASE", moves},
      {"SELECT next /* x */ value\n  for g FROM RDB$DATABASE", moves},
      // Quotes and comments hide nothing, and show nothing.
      {"SELECT 'GEN_ID(g, 5)', \"NEXT VALUE FOR\" FROM t -- GEN_ID(g, 5)\n", kQuery},
      {"SELECT q'{it's GEN_ID(g, 5)}' FROM RDB$DATABASE", kQuery},
      {"SELECT q'{it's}', GEN_ID(g, 5) FROM RDB$DATABASE", moves},
      {"SELECT Q'!a'b!' FROM RDB$DATABASE; NEXT VALUE FOR", moves},
      {"EXECUTE BLOCK RETURNS (n BIGINT) AS BEGIN EXECUTE STATEMENT 'SELECT GEN_ID(g, 5) FROM RDB$DATABASE' INTO n; "
       "SUSPEND; END",
       "The statement runs SQL made at run time (EXECUTE STATEMENT), which cannot be checked, and was not run"},
      // The engine tells a query by its prepared statement; a block holds
      // ';' of its own.
      {"EXECUTE BLOCK RETURNS (n INTEGER) AS BEGIN n = 1; SUSPEND; END", kQuery},
      {"DELETE FROM t", kQuery},
      {"SELECT 1 FROM t /* a /* b */", kAmbiguous},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Firebird, c.sql), c.expected) << c.sql;
}

TEST(ReadOnlyRequest, TokensKeepTheirTextAndLeaveBlanksAndCommentsOut) {
  const TSqlText text = ScanSql("SELECT n, 'a''b' AS \"x y\" -- c\nFROM t /* d */ WHERE n >= 1.5e3", TSqlDialect::Odbc);
  std::vector<std::string> tokens;
  for (const auto& token : text.Tokens) tokens.emplace_back(token.Text);
  EXPECT_EQ(tokens, (std::vector<std::string>{"SELECT", "n", ",", "'a''b'", "AS", "\"x y\"", "FROM", "t", "WHERE", "n",
                                              ">", "=", "1.5e3"}));
  EXPECT_FALSE(text.ExecutableComment);
  EXPECT_FALSE(text.AmbiguousComment);
}

}  // namespace
}  // namespace kestrin::platform
