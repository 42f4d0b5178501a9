#include "platform/db_statement.h"

#include <algorithm>
#include <span>
#include <string>

#include "platform/ascii_text.h"
#include "platform/db_driver.h"

namespace kestrin::platform {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// A control character other than a tab, a line break or a form feed: an
// engine may take it for a blank, a word's end or nothing at all.
bool IsOddControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

class TScanner {
 public:
  TScanner(std::string_view sql, TSqlDialect dialect, bool backslashEscapes, TDoubleQuotes doubleQuotes)
      : sql_(sql),
        dialect_(dialect),
        backslashEscapes_(backslashEscapes && dialect == TSqlDialect::MariaDb),
        doubleQuotes_(dialect == TSqlDialect::MariaDb ? doubleQuotes : TDoubleQuotes::Name) {}

  TSqlText Run() {
    while (at_ < sql_.size()) {
      const auto c = static_cast<unsigned char>(sql_[at_]);
      const std::size_t start = at_;
      if (IsOddControl(c)) Unsure(kControlCharacterMessage);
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
      } else if (IsDigit(c) && dialect_ == TSqlDialect::MariaDb) {
        Add(SkipMariaDbNumber(), start);
      } else if (IsDigit(c)) {
        SkipNumber(start);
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
  // The first reason the engine may read the text otherwise is kept.
  void Unsure(std::string_view why) {
    if (text_.Unsure.empty()) text_.Unsure = why;
  }

  // True when an exponent (e or E, an optional sign, digits) starts here.
  bool ExponentFollows() const {
    return (Next(0) == 'e' || Next(0) == 'E') &&
           (IsDigit(Next(1)) || ((Next(1) == '+' || Next(1) == '-') && IsDigit(Next(2))));
  }
  void SkipExponent() {
    if (!ExponentFollows()) return;
    at_ += 2;
    while (IsDigit(Next(0))) ++at_;
  }

  // MariaDB reads digits followed by a letter as a name (2024_sales), which
  // holds no statement's end, quote or comment, unless the digits end in a
  // number first: an exponent (1e1, 1e+1) or a fraction (1.5, and the
  // digits after any '.') ends the number there, and a letter after it
  // begins a word of its own (1e1INTO is 1e1 and INTO). 0x and 0b literals
  // are whole names or numbers that no letter follows. After a name's '.'
  // the server reads digits as a name, where the fraction taken here only
  // splits off more words to look at.
  TSqlTokenKind SkipMariaDbNumber() {
    const bool fraction = at_ > 0 && sql_[at_ - 1] == '.';
    if (!fraction && Next(0) == '0' && (Next(1) == 'x' || Next(1) == 'b')) {
      while (IsMariaDbNamePart(Next(0))) ++at_;
      return TSqlTokenKind::Number;
    }
    while (IsDigit(Next(0))) ++at_;
    if (!fraction && IsMariaDbNamePart(Next(0)) && !ExponentFollows()) {
      while (IsMariaDbNamePart(Next(0))) ++at_;
      return TSqlTokenKind::Word;
    }
    if (!fraction && Next(0) == '.') {
      ++at_;
      while (IsDigit(Next(0))) ++at_;
    }
    SkipExponent();
    return TSqlTokenKind::Number;
  }
  static bool IsMariaDbNamePart(unsigned char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || c >= 0x80;
  }

  // Firebird and SQL Server end a number at its first letter and SQLite
  // refuses one run into a letter: the number is read as they read it
  // (digits, a fraction and an exponent, or 0x and hexadecimal digits), and
  // a word part right after it makes the text unsure, as it splits in
  // different places (1DELETE).
  void SkipNumber(std::size_t start) {
    if (Next(0) == '0' && (Next(1) == 'x' || Next(1) == 'X') && IsHexDigit(Next(2))) {
      at_ += 2;
      while (IsHexDigit(Next(0))) ++at_;
    } else {
      while (IsDigit(Next(0))) ++at_;
      if (Next(0) == '.') {
        ++at_;
        while (IsDigit(Next(0))) ++at_;
      }
      SkipExponent();
    }
    if (at_ < sql_.size() && IsWordPart(Next(0)) && text_.Unsure.empty()) {
      std::size_t end = at_;
      while (end < sql_.size() && IsWordPart(static_cast<unsigned char>(sql_[end]))) ++end;
      text_.Unsure = NumberIntoWordMessage(sql_.substr(start, end - start));
    }
  }

  bool LineCommentStarts() const {
    const unsigned char c = Next(0);
    if (dialect_ == TSqlDialect::MariaDb) {
      // MariaDB takes "--" for a comment only before a blank or a control
      // character, DEL included: "1--1" is 1 - -1.
      if (c == '#') return true;
      return c == '-' && Next(1) == '-' && (at_ + 2 >= sql_.size() || Next(2) <= ' ' || Next(2) == 0x7F);
    }
    return c == '-' && Next(1) == '-';
  }

  void SkipLineComment() {
    while (at_ < sql_.size() && sql_[at_] != '\n') {
      if (sql_[at_] == '\r' && Next(1) != '\n') text_.AmbiguousComment = true;
      if (IsOddControl(Next(0))) Unsure(kControlCharacterMessage);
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
      if (IsOddControl(Next(0))) Unsure(kControlCharacterMessage);
      ++at_;
    }
  }

  // A text in quotes whose closing quote is doubled inside it; in MariaDB's
  // strings a backslash also escapes the next character. A server running
  // with ANSI_QUOTES takes "..." for a name, where it does not; where its
  // mode is not known, the two readings part at the first backslash inside
  // "...", which makes the text unsure.
  void SkipQuoted(char close) {
    const bool name = close == '`' || (close == '"' && doubleQuotes_ != TDoubleQuotes::Text);
    const bool escapes = backslashEscapes_ && !name;
    const bool unsureEscapes = backslashEscapes_ && close == '"' && doubleQuotes_ == TDoubleQuotes::Unknown;
    ++at_;
    while (at_ < sql_.size()) {
      const char c = sql_[at_];
      if (unsureEscapes && c == '\\') Unsure(kDoubleQuotedBackslashMessage);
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
  TDoubleQuotes doubleQuotes_;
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
bool IsQuotedName(const TSqlToken& token) {
  return token.Kind == TSqlTokenKind::Quoted &&
         (token.Text.front() == '"' || token.Text.front() == '[' || token.Text.front() == '`');
}

// True when text holds part, in any letter case.
bool ContainsText(std::string_view text, std::string_view part) {
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (SameText(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

bool IsNameCharacter(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }

// The names an engine may read in tokens from from on, an empty one for
// each token other than a word: each word in its runs of ASCII letters,
// digits, '_' and '$', less any digits a run begins with (the end of a
// number). A word may hold what ends a name for some engine ('@', '#', a
// byte of a character beyond ASCII, which SQL Server may take for a blank):
// a word that must not run is found in any of its runs.
std::vector<std::string_view> NamesOf(TTokens tokens, std::size_t from) {
  std::vector<std::string_view> names;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].Kind != TSqlTokenKind::Word) {
      names.emplace_back();
      continue;
    }
    const std::string_view word = tokens[i].Text;
    std::size_t at = 0;
    while (at < word.size()) {
      while (at < word.size() && !IsNameCharacter(word[at])) ++at;
      std::size_t start = at;
      while (at < word.size() && IsNameCharacter(word[at])) ++at;
      while (start < at && IsDigit(word[start])) ++start;
      if (at > start) names.push_back(word.substr(start, at - start));
    }
  }
  return names;
}

// True when the names follow one another from names[at], no other token
// between them.
bool NamesAt(const std::vector<std::string_view>& names, std::size_t at,
             std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (at >= names.size() || names[at].empty() || !SameText(names[at], word)) return false;
    ++at;
  }
  return true;
}

// EXEC and EXECUTE run a procedure named next; a text, a variable or
// sp_executesql would run SQL that is not in the request.
void CheckOdbcProcedure(TTokens tokens, std::size_t at) {
  const std::string message = RunTimeSqlMessage("EXEC of a text or a variable, sp_executesql");
  auto isName = [](const TSqlToken& token) {
    if (token.Kind == TSqlTokenKind::Word) return token.Text.front() != '@';
    return IsQuotedName(token);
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

// SQLite reads '$', '@', '#' and ':' before a name as a variable, with
// TCL's "(...)" after it, which holds any text up to a blank or a ')', so
// the brackets may hide a quote; '@' and '#' also end a name before them.
// SQL Server reads "@name" as a variable (in "EXEC p @name = 1", the name of
// the procedure's parameter), "@@name" as a function and "#name" as a
// temporary table.
bool IsOdbcVariable(TTokens tokens, std::size_t at, bool exec) {
  const TSqlToken& token = tokens[at];
  if (IsSign(token, ':')) return true;
  if (token.Kind != TSqlTokenKind::Word) return false;
  const std::string_view text = token.Text;
  const char lead = text.front();
  if (lead == '$') return true;
  const std::size_t name = lead == '@' || lead == '#' ? text.find_first_not_of(lead) : 0;
  if (name == std::string_view::npos) return lead == '@';
  if (text.find_first_of("@#", name) != std::string_view::npos) return true;
  const bool followedBy = at + 1 < tokens.size() && IsSign(tokens[at + 1], lead == '@' ? '=' : '(');
  if (lead == '@') return name != 2 && !(name == 1 && exec && followedBy);
  return lead == '#' && followedBy;
}

// MariaDB reads '@' as the start of a user variable ("@name", "@'name'"),
// "@@name" as a system variable.
bool IsMariaDbVariable(const TSqlToken& token) {
  if (token.Kind != TSqlTokenKind::Word) return false;
  const std::string_view text = token.Text;
  if (text.find('@') == std::string_view::npos) return false;
  return !(text.size() > 2 && text.starts_with("@@") && text.find('@', 2) == std::string_view::npos);
}

// True when a word holds INTO as a name of its own: the whole word, or one
// after '@' ("@@INTO", which the server reads as INTO after two signs).
bool HoldsMariaDbInto(const TSqlToken& token) {
  if (token.Kind != TSqlTokenKind::Word) return false;
  const std::string_view text = token.Text;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('@', at), text.size());
    if (SameText(text.substr(at, end - at), "INTO")) return true;
    at = end + 1;
  }
  return false;
}

// SELECT ... INTO gives no rows (it fills variables or writes a file), and
// no user variable is read or set.
void CheckMariaDb(TTokens tokens, std::size_t leading) {
  if (std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(leading) + 1, tokens.end(), HoldsMariaDbInto)) {
    Refuse(kNotAQueryMessage);
  }
  if (std::any_of(tokens.begin(), tokens.end(), IsMariaDbVariable)) Refuse(kParameterMessage);
}

// SQLite's functions that load native code into the capture process or take or
// hand out a native pointer (fts3_tokenizer's tokenizer module: an address
// handed out, an address called through).
struct TNativeFunction {
  std::string_view Name;
  std::string_view Message;
};
constexpr TNativeFunction kNativeFunctions[] = {
    {"load_extension", kLoadExtensionMessage},
    {"fts3_tokenizer", kNativePointerMessage},
};

// Refuses a call of a native function wherever a name holds it; SQLite
// takes a function's name in quotes too.
void CheckNativeFunctions(const TSqlToken& token) {
  if (token.Kind != TSqlTokenKind::Word && !IsQuotedName(token)) return;
  for (const auto& function : kNativeFunctions) {
    if (ContainsText(Unquoted(token), function.Name)) Refuse(function.Message);
  }
}

void CheckOdbc(TTokens tokens, std::size_t leading) {
  const bool exec = IsWord(tokens[leading], "EXEC") || IsWord(tokens[leading], "EXECUTE");
  if (exec) CheckOdbcProcedure(tokens, leading + 1);
  for (std::size_t i = leading + 1; i < tokens.size(); ++i) {
    if (IsOdbcVariable(tokens, i, exec)) Refuse(kParameterMessage);
    CheckNativeFunctions(tokens[i]);
  }
  const std::vector<std::string_view> names = NamesOf(tokens, leading + 1);
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string_view name = names[n];
    if (NamesAt(names, n, {"NEXT", "VALUE", "FOR"})) Refuse(kMovesSequenceMessage);
    for (auto word : kOdbcTextRunners) {
      if (SameText(name, word)) Refuse(RunTimeSqlMessage(word));
    }
    for (auto word : kOdbcStatementWords) {
      if (SameText(name, word)) {
        Refuse("The request holds a statement that is not a query (" + UpperCaseAscii(name) + ") and was not run");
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

// The last of the names NamesOf finds in a word: where a character that
// ends a name for the engine stands before it, the name the engine reads
// just before what follows the word.
std::string_view LastName(std::string_view word) {
  std::size_t end = word.size();
  while (end > 0 && !IsNameCharacter(static_cast<unsigned char>(word[end - 1]))) --end;
  std::size_t start = end;
  while (start > 0 && IsNameCharacter(static_cast<unsigned char>(word[start - 1]))) --start;
  while (start < end && IsDigit(static_cast<unsigned char>(word[start]))) ++start;
  return word.substr(start, end - start);
}

void CheckFirebird(TTokens tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    // A call of GEN_ID: the name followed by '(' (blanks and comments
    // between them are left out of the tokens), but in the form that reads.
    // A longer name that holds it (ORIGEN_ID) is a name of its own.
    if (tokens[i].Kind == TSqlTokenKind::Word && IsSign(tokens[i + 1], '(') &&
        SameText(LastName(tokens[i].Text), "GEN_ID") &&
        !(SameText(tokens[i].Text, "GEN_ID") && ReadsGenerator(tokens, i))) {
      Refuse(kMovesGeneratorMessage);
    }
  }
  const std::vector<std::string_view> names = NamesOf(tokens, 0);
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (NamesAt(names, n, {"NEXT", "VALUE", "FOR"})) Refuse(kMovesGeneratorMessage);
    if (NamesAt(names, n, {"EXECUTE", "STATEMENT"})) Refuse(RunTimeSqlMessage("EXECUTE STATEMENT"));
  }
}

}  // namespace

std::string NumberIntoWordMessage(std::string_view text) {
  // A long run is cut, at the start of a character.
  constexpr std::size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) {
    while (!shown.empty() && (static_cast<unsigned char>(text[shown.size()]) & 0xC0) == 0x80) shown.pop_back();
    shown += "...";
  }
  return "The statement holds a number run into a letter (" + shown +
         "), which engines split in different places, and was not run";
}

TSqlText ScanSql(std::string_view sql, TSqlDialect dialect, bool backslashEscapes, TDoubleQuotes doubleQuotes) {
  return TScanner(sql, dialect, backslashEscapes, doubleQuotes).Run();
}

TStatementKind CheckReadOnlyRequest(std::string_view sql, TSqlDialect dialect, bool backslashEscapes,
                                    TDoubleQuotes doubleQuotes) {
  const TSqlText text = ScanSql(sql, dialect, backslashEscapes, doubleQuotes);
  if (!text.Unsure.empty()) Refuse(text.Unsure);
  if (text.ExecutableComment) Refuse(kExecutableCommentMessage);
  if (text.AmbiguousComment) Refuse(kAmbiguousCommentMessage);
  TTokens tokens(text.Tokens);
  // A capture request binds no parameters.
  if (std::any_of(tokens.begin(), tokens.end(), [](const TSqlToken& t) { return IsSign(t, '?'); })) {
    Refuse(kParameterMessage);
  }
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
  if (dialect == TSqlDialect::MariaDb) CheckMariaDb(tokens, leading);
  return kind;
}

}  // namespace kestrin::platform
