#pragma once
// The text of an SQL request read as its engine reads it, before it is sent:
// its words, quoted texts, numbers and signs, with blanks and comments left
// out. The capture back ends decide from it whether a request may run: a
// request only reads, so only a query (or a call of a procedure) runs, alone,
// and nothing in it moves what no transaction takes back. Where the engine
// may read the text otherwise than these tokens, the request is refused: a
// capture request is an ordinary query, and refusing an odd one is cheap.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// Whose SQL a text is: which quotes, comments and numbers it has.
enum class TSqlDialect : uint8_t {
  // '...' (a backslash escapes the next character unless the server
  // turned that off), "..." (the same, or a name as `...` is where the
  // server runs with ANSI_QUOTES), `...`; "--" before a blank or a control
  // character (DEL too), '#' and /* */ comments; /*! */ and /*M! */ hold
  // statement text. A name may begin with digits (2024_sales), but an
  // exponent or a fraction ends a number (1e1INTO is 1e1 and INTO).
  MariaDb,
  // '...', q'{...}' (any delimiter, a bracket closed by its pair), "...";
  // "--" and /* */ comments. A number ends at its first letter.
  Firebird,
  // Whatever an ODBC driver reaches (SQLite, SQL Server through FreeTDS):
  // '...', "...", `...`, [...] (a "]]" inside is one ']'); "--" and /* */
  // comments. A number ends at its first letter (SQL Server) or is wrong
  // (SQLite).
  Odbc,
};

enum class TSqlTokenKind : uint8_t {
  Word,    // a keyword or a name, '@', '#' and '$' included (MariaDB: one that begins with digits too)
  Quoted,  // a text or a name in quotes, quotes and any prefix of its own (q'...') included
  Number,  // digits, a fraction and an exponent (1.5, 1e5), or hexadecimal (0x1F)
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
  // Where the engine may split the text otherwise than these tokens, why
  // (NumberIntoWordMessage, kControlCharacterMessage,
  // kDoubleQuotedBackslashMessage); empty otherwise.
  std::string Unsure;
};

// What a MariaDB server reads in "...": a text, or a name (ANSI_QUOTES in
// its SQL mode); Unknown where the mode could not be read.
enum class TDoubleQuotes : uint8_t { Text, Name, Unknown };

// The tokens of sql. An unclosed quote or comment runs to the end of the
// text (the engine refuses such a text itself). backslashEscapes and
// doubleQuotes describe a MariaDB server; the other dialects ignore them.
// Never raises.
TSqlText ScanSql(std::string_view sql, TSqlDialect dialect, bool backslashEscapes = true,
                 TDoubleQuotes doubleQuotes = TDoubleQuotes::Unknown);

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
// text is the number and the letters run into it, as written.
std::string NumberIntoWordMessage(std::string_view text);
inline constexpr std::string_view kControlCharacterMessage =
    "The statement holds a control character outside its strings, which engines read in different ways, and was not "
    "run";
inline constexpr std::string_view kParameterMessage =
    "The statement holds a parameter or a variable (?, :name, @name, $name), which a capture request never has, and "
    "was not run";
inline constexpr std::string_view kLoadExtensionMessage =
    "The statement calls load_extension, which loads native code into the capture process, and was not run";
inline constexpr std::string_view kNativePointerMessage =
    "The statement calls fts3_tokenizer, which takes or hands out a native pointer, and was not run";
inline constexpr std::string_view kDoubleQuotedBackslashMessage =
    "The statement holds a backslash in double quotes, which the server reads by its ANSI_QUOTES mode, and was not "
    "run";

// What a request that may run is.
enum class TStatementKind : uint8_t {
  Query,  // rows of a query
  Call,   // a procedure's first result set (CALL; EXEC and EXECUTE through ODBC)
};

// Raises EDbError with the reason when sql must not run:
// - Every dialect: a text the engine may split otherwise than the scanner
//   (TSqlText::Unsure: a number run into a letter or '_' in Firebird and
//   ODBC, a control character other than a tab, a line break or a form feed
//   outside strings), an ambiguous comment, a parameter marker ('?').
// - MariaDB and ODBC: the request must be one statement (a ';' may end it,
//   followed by blanks and comments only) and a query by its first word
//   (after any '('): SELECT, WITH, VALUES, TABLE, SHOW, DESCRIBE, DESC,
//   EXPLAIN, or CALL; through ODBC also EXEC and EXECUTE, followed by a
//   procedure's name (not a text, a variable or sp_executesql). Anything
//   else is kNotAQueryMessage.
// - MariaDB: an executable comment; a user variable (@name; "@@name", a
//   system variable, reads); with doubleQuotes Unknown and backslash
//   escapes, a backslash inside "...", where the server's ANSI_QUOTES mode
//   decides whether it escapes the quote after it.
// - ODBC: no later word may begin a statement that writes or ends a
//   transaction (DELETE, COMMIT, SET, ...): SQL Server runs a batch of
//   statements without a ';' between them. NEXT VALUE FOR is refused, as
//   SQL Server's sequences move outside transactions, and so are SQLite's
//   load_extension and fts3_tokenizer (native code, native pointers), in
//   any spelling of the name. A word is looked at in its
//   runs of ASCII letters, digits, '_' and '$', where an engine may end it.
//   No variable (SQLite's $name, :name, @name and #name(...); SQL Server's
//   @name but a procedure's argument "@name =" and "@@name").
// - Firebird: the engine tells a query by its prepared statement; here a
//   call of GEN_ID (the name GEN_ID followed by '(') but GEN_ID(name, 0),
//   NEXT VALUE FOR and EXECUTE STATEMENT (SQL made at run time, where
//   GEN_ID cannot be seen) are refused, as generators move outside
//   transactions. A name that holds GEN_ID (ORIGEN_ID) is a name. A
//   block's variables (:name) are its own.
// Answers what the request is otherwise (Firebird: always Query).
TStatementKind CheckReadOnlyRequest(std::string_view sql, TSqlDialect dialect, bool backslashEscapes = true,
                                    TDoubleQuotes doubleQuotes = TDoubleQuotes::Unknown);

}  // namespace kestrin::platform
