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
std::string Verdict(TSqlDialect dialect, std::string_view sql, bool backslashEscapes = true,
                    TDoubleQuotes doubleQuotes = TDoubleQuotes::Unknown) {
  try {
    return CheckReadOnlyRequest(sql, dialect, backslashEscapes, doubleQuotes) == TStatementKind::Call ? kCall : kQuery;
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
      // Without '(' the engine reads no call.
      {"SELECT GEN_ID FROM RDB$DATABASE", kQuery},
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

// Each dialect's numbers end where its engine ends them; a number run into
// a letter is one token to some engines and two to others, so it is refused
// where the engine splits it (MariaDB takes it for a name).
TEST(ReadOnlyRequest, ANumberRunIntoALetterIsRefusedWhereTheEngineSplitsIt) {
  // The refusal quotes the number and the letters run into it.
  const auto intoWord = NumberIntoWordMessage;
  const Case firebird[] = {
      // Firebird ends a number at its first letter: a generator call each.
      {"SELECT FIRST 1GEN_ID(g, 1000) AS v FROM RDB$DATABASE", intoWord("1GEN_ID")},
      {"SELECT FIRST 1 SKIP 0NEXT VALUE FOR g AS v FROM RDB$DATABASE", intoWord("0NEXT")},
      {"EXECUTE BLOCK RETURNS (v BIGINT) AS BEGIN SELECT FIRST 1GEN_ID(g, 1000000) FROM RDB$DATABASE INTO :v; "
       "SUSPEND; END",
       intoWord("1GEN_ID")},
      {"SELECT 1abc FROM RDB$DATABASE", intoWord("1abc")},
      {"SELECT 2_000 FROM RDB$DATABASE", intoWord("2_000")},
      {"SELECT 1e FROM RDB$DATABASE", intoWord("1e")},
      {"SELECT 0x1FG FROM RDB$DATABASE", intoWord("0x1FG")},
      {"SELECT 1.5$ FROM RDB$DATABASE", intoWord("1.5$")},
      {"SELECT 1, 2.5, .5, 3., 1e5, 1.5E-3, 2.e+1, 0x1F, 0XFF FROM RDB$DATABASE", kQuery},
      {"SELECT n FROM t1 WHERE n > 1", kQuery},
  };
  for (const auto& c : firebird) EXPECT_EQ(Verdict(TSqlDialect::Firebird, c.sql), c.expected) << c.sql;
  const Case odbc[] = {
      // SQL Server splits a number from a word after it.
      {"SELECT 1DELETE FROM dbo.t", intoWord("1DELETE")},
      {"SELECT TOP 1NEXT VALUE FOR dbo.s", intoWord("1NEXT")},
      {"SELECT 1#t", intoWord("1#t")},
      {"SELECT 1, 2.5, 1e5, 0x1F FROM t", kQuery},
  };
  for (const auto& c : odbc) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
  // MariaDB reads a name that begins with digits.
  EXPECT_EQ(Verdict(TSqlDialect::MariaDb, "SELECT * FROM 2024_sales WHERE n > 1e5"), kQuery);
}

TEST(ReadOnlyRequest, GeneratorsAreFoundWhereverTheirWordsStand) {
  const std::string moves(kMovesGeneratorMessage);
  const Case cases[] = {
      {"SELECT gen_id(g,0), GEN_ID(\"G\", 000) FROM RDB$DATABASE", kQuery},
      // A longer name is a name of its own: a function of the database.
      {"SELECT xGEN_ID(g, 5) FROM RDB$DATABASE", kQuery},
      {"SELECT GEN_ID$ FROM RDB$DATABASE", kQuery},
      {"SELECT GEN_ID(g, 0x0) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID(g, 0) + GEN_ID(g, 1) FROM RDB$DATABASE", moves},
      {"SELECT NEXT@VALUE FOR g FROM RDB$DATABASE", moves},
      {"SELECT 1 FROM t WHERE n = \xC3\xA9NEXT VALUE FOR g", moves},
      {"EXECUTE BLOCK RETURNS (n INTEGER) AS BEGIN FOR SELECT n FROM t INTO :n DO SUSPEND; END", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Firebird, c.sql), c.expected) << c.sql;
}

// SQLite's load_extension loads any shared library of the host into the
// service; SQLite takes a function's name in quotes too.
TEST(ReadOnlyRequest, OdbcRefusesLoadExtensionInEverySpelling) {
  const std::string loads(kLoadExtensionMessage);
  const Case cases[] = {
      {"SELECT load_extension('libc.so.6', 'abort') AS x", loads},
      {"SELECT LOAD_EXTENSION('x')", loads},
      {"SELECT \"load_extension\"('libc.so.6', 'abort') AS x", loads},
      {"SELECT [load_extension]('libc.so.6', 'abort') AS x", loads},
      {"SELECT `Load_Extension`('libc.so.6', 'abort') AS x", loads},
      {"SELECT n FROM t WHERE load_extension /* x */ ('libc.so.6') IS NULL", loads},
      {"SELECT 'load_extension' AS word", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
}

// A capture request binds no parameters: markers and variables are refused,
// in each dialect's forms. SQLite reads "$x(...)" as one variable whatever
// the brackets hold, which would hide the rest of the text.
TEST(ReadOnlyRequest, ParametersAndVariablesAreRefused) {
  const std::string parameter(kParameterMessage);
  const Case odbc[] = {
      {"WITH a AS (SELECT $x(')) DELETE FROM t WHERE i=1 RETURNING * --')", parameter},
      {"WITH a AS (SELECT @x(')) DELETE FROM t WHERE i=1 RETURNING * --')", parameter},
      {"WITH a AS (SELECT :x(')) DELETE FROM t WHERE i=1 RETURNING * --')", parameter},
      {"WITH a AS (SELECT #x(')) DELETE FROM t WHERE i=1 RETURNING * --')", parameter},
      {"WITH a AS (SELECT n@x(')) DELETE FROM t WHERE i=1 RETURNING * --')", parameter},
      {"SELECT * FROM t WHERE n = ?", parameter},
      {"SELECT ?1", parameter},
      {"SELECT $x::y", parameter},
      {"EXEC report @year = @year", parameter},
      {"SELECT @@VERSION, @@ROWCOUNT", kQuery},
      {"SELECT n FROM #temp", kQuery},
  };
  for (const auto& c : odbc) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
  const Case mariaDb[] = {
      {"SELECT @x", parameter},
      {"SELECT @x := 1", parameter},
      {"SELECT @'x'", parameter},
      {"SELECT n FROM t WHERE n = ?", parameter},
      {"SELECT @@version, @@session.sql_mode", kQuery},
      // It gives no rows either way.
      {"SELECT n INTO @first FROM t LIMIT 1", kNotAQuery},
      {"SELECT '?' AS q, '@x' AS v", kQuery},
  };
  for (const auto& c : mariaDb) EXPECT_EQ(Verdict(TSqlDialect::MariaDb, c.sql), c.expected) << c.sql;
  EXPECT_EQ(Verdict(TSqlDialect::Firebird, "SELECT n FROM t WHERE n = ?"), parameter);
}

// MariaDB takes "--" before any control character for a comment, DEL
// included; a control character outside strings is refused in every dialect.
TEST(ReadOnlyRequest, ControlCharactersOutsideStringsAreRefused) {
  const std::string control(kControlCharacterMessage);
  const std::string hidden = "SELECT 1 AS a --\x7F'\n/*!, 2 AS b */ -- '";
  EXPECT_EQ(Verdict(TSqlDialect::MariaDb, hidden), control);
  // Read as the server reads it, the executable comment stands in the open.
  const TSqlText text = ScanSql(hidden, TSqlDialect::MariaDb);
  EXPECT_TRUE(text.ExecutableComment);
  ASSERT_EQ(text.Tokens.size(), 4u);
  EXPECT_EQ(text.Tokens.back().Text, "a");
  for (TSqlDialect dialect : {TSqlDialect::MariaDb, TSqlDialect::Firebird, TSqlDialect::Odbc}) {
    for (std::string_view sql : {std::string_view("SELECT 1\vDELETE FROM t"), std::string_view("SELECT 1 \x01"),
                                 std::string_view("SELECT 1 /* \x1B */"), std::string_view("SELECT 1\0", 9)}) {
      EXPECT_EQ(Verdict(dialect, sql), control) << static_cast<int>(dialect) << " " << sql;
    }
    EXPECT_EQ(Verdict(dialect, "SELECT\t'a\x01\x7F' AS \"b\x7F\"\f\r\nFROM t"), kQuery) << static_cast<int>(dialect);
  }
}

// SQL Server may read a character beyond ASCII as a blank: a word is looked
// at in its ASCII runs.
TEST(ReadOnlyRequest, OdbcFindsStatementWordsInsideWordsBeyondAscii) {
  const Case cases[] = {
      {"SELECT a\xE3\x80\x80"
       "DELETE FROM t",
       "The request holds a statement that is not a query (DELETE) and was not run"},
      {"SELECT a\xC2\xA0NEXT\xC2\xA0VALUE\xC2\xA0"
       "FOR s",
       std::string(kMovesSequenceMessage)},
      {"SELECT n AS \xC3\xA9tat, \xC3\xBC"
       "bersetzen FROM t",
       kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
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

// MariaDB reads a number with an exponent or a fraction as a number and the
// letters after it as a word of their own: "1e1INTO" is 1e1 and INTO, which
// writes a file. Digits followed by letters without either are a name.
TEST(ReadOnlyRequest, MariaDbNumbersEndWhereTheServerEndsThem) {
  const Case cases[] = {
      {"SELECT 1e1INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 1e+1INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 1E-1into DUMPFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 1.5INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 2.e5INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT .5e1INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 0e0INTO OUTFILE '/tmp/rows'", kNotAQuery},
      {"SELECT 1e1@x", std::string(kParameterMessage)},
      // Two signs and INTO to the server, no system variable.
      {"SELECT @@INTO OUTFILE '/tmp/rows'", kNotAQuery},
      // After two signs the server reads the whole run as a variable's name
      // (and answers that it knows no variable "1e1INTO").
      {"SELECT @@1e1INTO OUTFILE '/tmp/rows'", kQuery},
      // Names that begin with digits, and numbers that end before a blank.
      {"SELECT * FROM 2024_sales WHERE n > 1e5", kQuery},
      {"SELECT 2e, 1ex, 1e_1, 0x1F, 0b101, 0x1FINTO, 12abc FROM t", kQuery},
      {"SELECT 1e1 AS into_count FROM t", kQuery},
      {"SELECT 1e1x FROM t", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::MariaDb, c.sql), c.expected) << c.sql;
  std::vector<std::string> tokens;
  for (const auto& token : ScanSql("SELECT 1e+1INTO, 2024_sales", TSqlDialect::MariaDb).Tokens) {
    tokens.emplace_back(token.Text);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"SELECT", "1e+1", "INTO", ",", "2024_sales"}));
}

// With ANSI_QUOTES a server reads "..." as a name, in which a backslash
// escapes nothing: the executable comment after "x\" stands in the open.
TEST(ReadOnlyRequest, MariaDbDoubleQuotesFollowTheServersAnsiQuotesMode) {
  const std::string_view hidden = "SELECT 1 AS \"x\\\" /*!, 2 AS b */ -- \"";
  const std::string executable(kExecutableCommentMessage);
  const std::string unsure(kDoubleQuotedBackslashMessage);
  struct ModeCase {
    bool backslashEscapes;
    TDoubleQuotes doubleQuotes;
    std::string expected;
  } cases[] = {
      {true, TDoubleQuotes::Name, executable},
      {true, TDoubleQuotes::Text, kQuery},
      {true, TDoubleQuotes::Unknown, unsure},
      // Without backslash escapes both readings end the quote at once.
      {false, TDoubleQuotes::Unknown, executable},
      {false, TDoubleQuotes::Text, executable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdict(TSqlDialect::MariaDb, hidden, c.backslashEscapes, c.doubleQuotes), c.expected)
        << c.backslashEscapes << " " << static_cast<int>(c.doubleQuotes);
  }
  // Without a backslash inside, the readings agree whatever the mode.
  for (TDoubleQuotes mode : {TDoubleQuotes::Name, TDoubleQuotes::Text, TDoubleQuotes::Unknown}) {
    EXPECT_EQ(Verdict(TSqlDialect::MariaDb, "SELECT 1 AS \"a \"\"b\"\" ;\"", true, mode), kQuery);
    EXPECT_EQ(Verdict(TSqlDialect::MariaDb, "SELECT 'a\\'b' AS \"c\"", true, mode), kQuery);
  }
}

// fts3_tokenizer hands out the address of a tokenizer module and, with a
// second argument, calls through the address it is given: a request could
// crash the service or read its memory layout.
TEST(ReadOnlyRequest, OdbcRefusesFunctionsOfNativePointersInEverySpelling) {
  const std::string pointer(kNativePointerMessage);
  const Case cases[] = {
      {"SELECT hex(fts3_tokenizer('simple'))", pointer},
      {"SELECT fts3_tokenizer('simple', x'4141414141414141')", pointer},
      {"SELECT \"fts3_tokenizer\"('simple')", pointer},
      {"SELECT [FTS3_TOKENIZER]('simple')", pointer},
      {"SELECT `Fts3_Tokenizer`('simple')", pointer},
      {"SELECT n FROM t WHERE fts3_tokenizer /* x */ ('simple') IS NULL", pointer},
      {"SELECT 'fts3_tokenizer' AS word", kQuery},
      {"SELECT * FROM docs WHERE docs MATCH 'fts3'", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Odbc, c.sql), c.expected) << c.sql;
}

// Firebird reads GEN_ID as a generator call only as a word of its own
// followed by '(', blanks and comments between them; a name that holds it
// is a name (a Spanish schema's ORIGEN_ID).
TEST(ReadOnlyRequest, FirebirdTakesOnlyGenIdItselfForAGeneratorCall) {
  const std::string moves(kMovesGeneratorMessage);
  const Case cases[] = {
      {"SELECT ORIGEN_ID, IMAGEN_ID, MARGEN_ID FROM places", kQuery},
      {"SELECT p.origen_id, p.Margen_Id FROM places p WHERE p.imagen_id > 0 ORDER BY origen_id", kQuery},
      {"SELECT ORIGEN_ID(n) FROM places", kQuery},
      {"SELECT GEN_ID (g, 1) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID\n/* a note */\n(g, 1) FROM RDB$DATABASE", moves},
      {"SELECT GEN_ID -- a note\n(g, 1) FROM RDB$DATABASE", moves},
      {"SELECT ORIGEN_ID, GEN_ID(g, 1) FROM places", moves},
      // A character that may end a name for the engine ends it here too.
      {"SELECT \xC3\xA9GEN_ID(g, 1) FROM RDB$DATABASE", moves},
      {"SELECT \xC2\xA9"
       "0GEN_ID(g, 1) FROM RDB$DATABASE",
       moves},
      {"SELECT GEN_ID(g, 0) AS ORIGEN_ID FROM RDB$DATABASE", kQuery},
  };
  for (const auto& c : cases) EXPECT_EQ(Verdict(TSqlDialect::Firebird, c.sql), c.expected) << c.sql;
}

// A long run is quoted in part.
TEST(ReadOnlyRequest, ARefusedNumberIsQuotedInItsMessage) {
  EXPECT_EQ(Verdict(TSqlDialect::Odbc, "SELECT 1" + std::string(60, 'x')),
            "The statement holds a number run into a letter (1" + std::string(39, 'x') +
                "...), which engines split in different places, and was not run");
  EXPECT_EQ(Verdict(TSqlDialect::Firebird, "SELECT 12e5x FROM RDB$DATABASE"), NumberIntoWordMessage("12e5x"));
}

}  // namespace
}  // namespace kestrin::platform
