#pragma once
// The text of an SQL request read as its engine reads it, before it is sent:
// its words, quoted texts, numbers and signs, with blanks and comments left
// out. The capture back ends decide from it whether a request may run: a
// request only reads, so only a query (or a call of a procedure) runs, alone,
// and nothing in it moves what no transaction takes back.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// Whose SQL a text is: which quotes and comments it has.
enum class TSqlDialect : uint8_t {
  // '...' and "..." (a backslash escapes the next character unless the
  // server turned that off), `...`; "-- " (a blank or control character
  // after the dashes), '#' and /* */ comments; /*! */ and /*M! */ hold
  // statement text.
  MariaDb,
  // '...', q'{...}' (any delimiter, a bracket closed by its pair), "...";
  // "--" and /* */ comments.
  Firebird,
  // Whatever an ODBC driver reaches (SQLite, SQL Server through FreeTDS):
  // '...', "...", `...`, [...] (a "]]" inside is one ']'); "--" and /* */
  // comments.
  Odbc,
};

enum class TSqlTokenKind : uint8_t {
  Word,    // a keyword or a name, '@', '#' and '$' included
  Quoted,  // a text or a name in quotes, quotes and any prefix of its own (q'...') included
  Number,  // digits with what follows them (1.5, 1e5, 0x1F)
  Sign,    // any other character, one at a time
};

struct TSqlToken {
  TSqlTokenKind Kind;
  std::string_view Text;  // as written, within the scanned text
};

struct TSqlText {
  std::vector<TSqlToken> Tokens;
  // A MariaDB /*! */ or /*M! */ comment, whose text the server runs.
  bool ExecutableComment = false;
  // A comment whose end the engines see in different places: a "/*" inside
  // a block comment (SQL Server nests comments, the others end them at the
  // first "*/"), or a line comment holding a CR that no LF follows (an end
  // of line to some, not to others).
  bool AmbiguousComment = false;
};

// The tokens of sql. An unclosed quote or comment runs to the end of the
// text (the engine refuses such a text itself). Never raises.
TSqlText ScanSql(std::string_view sql, TSqlDialect dialect, bool backslashEscapes = true);

// Why a request is refused before it runs, beside kNotAQueryMessage
// (db_driver.h: the statement is not a query).
inline constexpr std::string_view kSeveralStatementsMessage =
    "The request holds more than one statement and was not run";
inline constexpr std::string_view kExecutableCommentMessage =
    "The statement holds an executable comment (/*! */), whose text MariaDB runs, and was not run";
inline constexpr std::string_view kAmbiguousCommentMessage =
    "The statement holds a comment that engines end in different places and was not run";
inline constexpr std::string_view kMovesGeneratorMessage =
    "The statement moves a generator (GEN_ID with an increment other than 0, or NEXT VALUE FOR) and was not run";
inline constexpr std::string_view kMovesSequenceMessage =
    "The statement moves a sequence (NEXT VALUE FOR) and was not run";

// What a request that may run is.
enum class TStatementKind : uint8_t {
  Query,  // rows of a query
  Call,   // a procedure's first result set (CALL; EXEC and EXECUTE through ODBC)
};

// Raises EDbError with the reason when sql must not run:
// - MariaDB and ODBC: the request must be one statement (a ';' may end it,
//   followed by blanks and comments only) and a query by its first word
//   (after any '('): SELECT, WITH, VALUES, TABLE, SHOW, DESCRIBE, DESC,
//   EXPLAIN, or CALL; through ODBC also EXEC and EXECUTE, followed by a
//   procedure's name (not a text, a variable or sp_executesql). Anything
//   else is kNotAQueryMessage.
// - ODBC: no later word may begin a statement that writes or ends a
//   transaction (DELETE, COMMIT, SET, ...): SQL Server runs a batch of
//   statements without a ';' between them. NEXT VALUE FOR is refused, as
//   SQL Server's sequences move outside transactions.
// - Firebird: the engine tells a query by its prepared statement; here
//   GEN_ID with an increment other than a literal 0, NEXT VALUE FOR and
//   EXECUTE STATEMENT (SQL made at run time, where GEN_ID cannot be seen)
//   are refused, as generators move outside transactions.
// - Every dialect: an ambiguous comment (TSqlText); MariaDB: an executable
//   comment.
// Answers what the request is otherwise (Firebird: always Query).
TStatementKind CheckReadOnlyRequest(std::string_view sql, TSqlDialect dialect, bool backslashEscapes = true);

}  // namespace kestrin::platform
