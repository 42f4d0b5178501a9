#include "platform/db_statement.h"

#include <algorithm>
#include <span>
#include <string>

#include "platform/ascii_text.h"
#include "platform/db_driver.h"

namespace kestrin::platform {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class TScanner {
 public:
  TScanner(std::string_view sql, TSqlDialect dialect, bool backslashEscapes)
      : sql_(sql), dialect_(dialect), backslashEscapes_(backslashEscapes && dialect == TSqlDialect::MariaDb) {}

  TSqlText Run() {
    while (at_ < sql_.size()) {
      const auto c = static_cast<unsigned char>(sql_[at_]);
      const std::size_t start = at_;
      if (IsBlank(c)) {
        ++at_;
      } else if (LineCommentStarts()) {
        SkipLineComment();
      } else if (c == '/' && Next(1) == '*') {
        SkipBlockComment();
      } else if (QStringStarts()) {
        SkipQString();
        Add(TSqlTokenKind::Quoted, start);
      } else if (c == '\'' || c == '"' || (c == '`' && dialect_ != TSqlDialect::Firebird) ||
                 (c == '[' && dialect_ == TSqlDialect::Odbc)) {
        SkipQuoted(c == '[' ? ']' : static_cast<char>(c));
        Add(TSqlTokenKind::Quoted, start);
      } else if (IsWordStart(c)) {
        while (at_ < sql_.size() && IsWordPart(static_cast<unsigned char>(sql_[at_]))) ++at_;
        Add(TSqlTokenKind::Word, start);
      } else if (IsDigit(c)) {
        while (at_ < sql_.size() && IsNumberPart(static_cast<unsigned char>(sql_[at_]))) ++at_;
        Add(TSqlTokenKind::Number, start);
      } else {
        ++at_;
        Add(TSqlTokenKind::Sign, start);
      }
    }
    return std::move(text_);
  }

 private:
  unsigned char Next(std::size_t ahead) const {
    return at_ + ahead < sql_.size() ? static_cast<unsigned char>(sql_[at_ + ahead]) : 0;
  }
  void Add(TSqlTokenKind kind, std::size_t start) { text_.Tokens.push_back({kind, sql_.substr(start, at_ - start)}); }

  bool IsWordStart(unsigned char c) const {
    // '#' begins a comment in MariaDB, a temporary table's name in SQL Server.
    return IsLetter(c) || c == '_' || c == '@' || c == '$' || c >= 0x80 || (c == '#' && dialect_ == TSqlDialect::Odbc);
  }
  bool IsWordPart(unsigned char c) const { return IsWordStart(c) || IsDigit(c); }
  static bool IsNumberPart(unsigned char c) { return IsDigit(c) || IsLetter(c) || c == '_' || c == '.'; }

  bool LineCommentStarts() const {
    const unsigned char c = Next(0);
    if (dialect_ == TSqlDialect::MariaDb) {
      // MariaDB takes "--" for a comment only before a blank or a control
      // character: "1--1" is 1 - -1.
      if (c == '#') return true;
      return c == '-' && Next(1) == '-' && (at_ + 2 >= sql_.size() || Next(2) <= ' ');
    }
    return c == '-' && Next(1) == '-';
  }

  void SkipLineComment() {
    while (at_ < sql_.size() && sql_[at_] != '\n') {
      if (sql_[at_] == '\r' && Next(1) != '\n') text_.AmbiguousComment = true;
      ++at_;
    }
  }

  void SkipBlockComment() {
    if (dialect_ == TSqlDialect::MariaDb &&
        (Next(2) == '!' || ((Next(2) == 'M' || Next(2) == 'm') && Next(3) == '!'))) {
      text_.ExecutableComment = true;
    }
    at_ += 2;
    while (at_ < sql_.size()) {
      if (sql_[at_] == '*' && Next(1) == '/') {
        at_ += 2;
        return;
      }
      if (sql_[at_] == '/' && Next(1) == '*') text_.AmbiguousComment = true;
      ++at_;
    }
  }

  // A text in quotes whose closing quote is doubled inside it; in MariaDB's
  // strings a backslash also escapes the next character (a server running
  // with ANSI_QUOTES takes "..." for a name, where it does not: that text
  // only reaches a place where a query already stands).
  void SkipQuoted(char close) {
    const bool escapes = backslashEscapes_ && close != '`';
    ++at_;
    while (at_ < sql_.size()) {
      const char c = sql_[at_];
      if (escapes && c == '\\') {
        at_ = std::min(at_ + 2, sql_.size());
        continue;
      }
      ++at_;
      if (c == close) {
        if (at_ < sql_.size() && sql_[at_] == close) {
          ++at_;
          continue;
        }
        return;
      }
    }
  }

  // Firebird's q'<d>...<d>', where a bracket is closed by its pair: a quote
  // inside it ends nothing.
  bool QStringStarts() const {
    return dialect_ == TSqlDialect::Firebird && (Next(0) == 'q' || Next(0) == 'Q') && Next(1) == '\'' &&
           at_ + 2 < sql_.size();
  }
  void SkipQString() {
    const char open = sql_[at_ + 2];
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
    at_ += 3;
    while (at_ < sql_.size()) {
      if (sql_[at_] == close && Next(1) == '\'') {
        at_ += 2;
        return;
      }
      ++at_;
    }
  }

  std::string_view sql_;
  TSqlDialect dialect_;
  bool backslashEscapes_;
  std::size_t at_ = 0;
  TSqlText text_;
};

using TTokens = std::span<const TSqlToken>;

[[noreturn]] void Refuse(std::string_view message) { throw EDbError(std::string(message)); }

bool IsWord(const TSqlToken& token, std::string_view word) {
  return token.Kind == TSqlTokenKind::Word && SameText(token.Text, word);
}
bool IsSign(const TSqlToken& token, char sign) {
  return token.Kind == TSqlTokenKind::Sign && token.Text.size() == 1 && token.Text[0] == sign;
}
// True when the words follow one another from tokens[at].
bool WordsAt(TTokens tokens, std::size_t at, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (at >= tokens.size() || !IsWord(tokens[at], word)) return false;
    ++at;
  }
  return true;
}

std::string RunTimeSqlMessage(std::string_view what) {
  return "The statement runs SQL made at run time (" + std::string(what) +
         "), which cannot be checked, and was not run";
}

// The words a request may begin with, after any '('.
struct TLeadingWord {
  std::string_view Word;
  TStatementKind Kind;
  bool OdbcOnly;
};
constexpr TLeadingWord kLeadingWords[] = {
    {"SELECT", TStatementKind::Query, false}, {"WITH", TStatementKind::Query, false},
    {"VALUES", TStatementKind::Query, false}, {"TABLE", TStatementKind::Query, false},
    {"SHOW", TStatementKind::Query, false},   {"DESCRIBE", TStatementKind::Query, false},
    {"DESC", TStatementKind::Query, false},   {"EXPLAIN", TStatementKind::Query, false},
    {"CALL", TStatementKind::Call, false},    {"EXEC", TStatementKind::Call, true},
    {"EXECUTE", TStatementKind::Call, true},
};

// Words that begin a statement that writes, ends a transaction or changes
// the session, and never stand inside a query (INTO: SELECT ... INTO makes a
// table, a file or a variable): through ODBC such a word after the first is
// a batch or a write.
constexpr std::string_view kOdbcStatementWords[] = {
    "INSERT",      "UPDATE", "DELETE",    "MERGE",      "TRUNCATE", "DROP",   "CREATE", "ALTER",  "GRANT",   "REVOKE",
    "DENY",        "COMMIT", "SET",       "EXEC",       "EXECUTE",  "DBCC",   "KILL",   "BACKUP", "RESTORE", "SHUTDOWN",
    "RECONFIGURE", "BULK",   "WRITETEXT", "UPDATETEXT", "INTO",     "ATTACH", "DETACH", "VACUUM", "REINDEX", "PRAGMA",
};
// Functions that run a text of SQL on another server or source.
constexpr std::string_view kOdbcTextRunners[] = {"OPENQUERY", "OPENROWSET", "OPENDATASOURCE"};

// The inner text of a quoted name.
std::string_view Unquoted(const TSqlToken& token) {
  if (token.Kind != TSqlTokenKind::Quoted || token.Text.size() < 2) return token.Text;
  return token.Text.substr(1, token.Text.size() - 2);
}

// EXEC and EXECUTE run a procedure named next; a text, a variable or
// sp_executesql would run SQL that is not in the request.
void CheckOdbcProcedure(TTokens tokens, std::size_t at) {
  const std::string message = RunTimeSqlMessage("EXEC of a text or a variable, sp_executesql");
  auto isName = [](const TSqlToken& token) {
    if (token.Kind == TSqlTokenKind::Word) return token.Text.front() != '@';
    return token.Kind == TSqlTokenKind::Quoted &&
           (token.Text.front() == '"' || token.Text.front() == '[' || token.Text.front() == '`');
  };
  if (at >= tokens.size() || !isName(tokens[at])) Refuse(message);
  for (; at < tokens.size() && (isName(tokens[at]) || IsSign(tokens[at], '.')); ++at) {
    if (SameText(Unquoted(tokens[at]), "sp_executesql")) Refuse(message);
  }
}

TStatementKind LeadingKind(TTokens tokens, TSqlDialect dialect, std::size_t& leading) {
  leading = 0;
  while (leading < tokens.size() && IsSign(tokens[leading], '(')) ++leading;
  if (leading < tokens.size()) {
    for (const auto& word : kLeadingWords) {
      if (word.OdbcOnly && dialect != TSqlDialect::Odbc) continue;
      if (IsWord(tokens[leading], word.Word)) return word.Kind;
    }
  }
  Refuse(kNotAQueryMessage);
}

void CheckOdbc(TTokens tokens, std::size_t leading) {
  if (IsWord(tokens[leading], "EXEC") || IsWord(tokens[leading], "EXECUTE")) CheckOdbcProcedure(tokens, leading + 1);
  for (std::size_t i = leading + 1; i < tokens.size(); ++i) {
    if (tokens[i].Kind != TSqlTokenKind::Word) continue;
    if (WordsAt(tokens, i, {"NEXT", "VALUE", "FOR"})) Refuse(kMovesSequenceMessage);
    for (auto word : kOdbcTextRunners) {
      if (SameText(tokens[i].Text, word)) Refuse(RunTimeSqlMessage(word));
    }
    for (auto word : kOdbcStatementWords) {
      if (SameText(tokens[i].Text, word)) {
        Refuse("The request holds a statement that is not a query (" + UpperCaseAscii(tokens[i].Text) +
               ") and was not run");
      }
    }
  }
}

// GEN_ID(name, 0) only reads its generator.
bool ReadsGenerator(TTokens tokens, std::size_t at) {
  auto is = [&](std::size_t i, auto&& test) { return at + i < tokens.size() && test(tokens[at + i]); };
  return is(1, [](const TSqlToken& t) { return IsSign(t, '('); }) &&
         is(2,
            [](const TSqlToken& t) {
              return t.Kind == TSqlTokenKind::Word || (t.Kind == TSqlTokenKind::Quoted && t.Text.front() == '"');
            }) &&
         is(3, [](const TSqlToken& t) { return IsSign(t, ','); }) &&
         is(4,
            [](const TSqlToken& t) {
              return t.Kind == TSqlTokenKind::Number &&
                     std::all_of(t.Text.begin(), t.Text.end(), [](char c) { return c == '0'; });
            }) &&
         is(5, [](const TSqlToken& t) { return IsSign(t, ')'); });
}

void CheckFirebird(TTokens tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (IsWord(tokens[i], "GEN_ID") && !ReadsGenerator(tokens, i)) Refuse(kMovesGeneratorMessage);
    if (WordsAt(tokens, i, {"NEXT", "VALUE", "FOR"})) Refuse(kMovesGeneratorMessage);
    if (WordsAt(tokens, i, {"EXECUTE", "STATEMENT"})) Refuse(RunTimeSqlMessage("EXECUTE STATEMENT"));
  }
}

}  // namespace

TSqlText ScanSql(std::string_view sql, TSqlDialect dialect, bool backslashEscapes) {
  return TScanner(sql, dialect, backslashEscapes).Run();
}

TStatementKind CheckReadOnlyRequest(std::string_view sql, TSqlDialect dialect, bool backslashEscapes) {
  const TSqlText text = ScanSql(sql, dialect, backslashEscapes);
  if (text.ExecutableComment) Refuse(kExecutableCommentMessage);
  if (text.AmbiguousComment) Refuse(kAmbiguousCommentMessage);
  TTokens tokens(text.Tokens);
  if (dialect == TSqlDialect::Firebird) {
    // The engine prepares one statement, and its blocks hold ';' of their own.
    CheckFirebird(tokens);
    return TStatementKind::Query;
  }
  auto end = std::find_if(tokens.begin(), tokens.end(), [](const TSqlToken& t) { return IsSign(t, ';'); });
  if (end != tokens.end()) {
    if (end + 1 != tokens.end()) Refuse(kSeveralStatementsMessage);
    tokens = tokens.first(static_cast<std::size_t>(end - tokens.begin()));
  }
  std::size_t leading = 0;
  const TStatementKind kind = LeadingKind(tokens, dialect, leading);
  if (dialect == TSqlDialect::Odbc) CheckOdbc(tokens, leading);
  return kind;
}

}  // namespace kestrin::platform
