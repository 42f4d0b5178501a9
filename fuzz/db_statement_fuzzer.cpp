// The reading of a capture request's SQL, which comes from the server,
// before it is sent to an engine: the scanner of every dialect and the check
// that decides whether the request runs. The tokens lie in the text, in
// order; written out again with a blank between them they scan to the same
// tokens and, where no comment or unsure reading decided it, to the same
// verdict. A request the check lets through fails closed where it can tell,
// read from the text as an engine splits it (names are runs of ASCII
// letters, digits, '_' and '$', less the digits of a number before them):
// no parameter marker and no control character outside strings; MariaDB: no
// INTO where the server reads one (a word of its own, or after a number
// that an exponent or a fraction ends: 1e1INTO, but not after "@@", where
// the server reads the whole name: @@1e1INTO), no backslash in "..."
// where the server's ANSI_QUOTES mode is not known; Firebird: a call of
// GEN_ID (the name alone before '(') only as GEN_ID(name, 0), no NEXT VALUE
// FOR; ODBC: no NEXT VALUE FOR, no load_extension or fts3_tokenizer (in
// quotes neither), no word that begins a statement after the first. The
// first byte chooses the dialect (its value modulo 3), by its high bit a
// MariaDB server without backslash escapes and by the two bits below it
// how that server reads "..." (a text, a name or not known).
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/ascii_text.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"

using namespace kestrin;
using platform::TSqlDialect;
using platform::TSqlTokenKind;

namespace {

constexpr TSqlDialect kDialects[] = {TSqlDialect::MariaDb, TSqlDialect::Firebird, TSqlDialect::Odbc};
constexpr platform::TDoubleQuotes kDoubleQuotes[] = {platform::TDoubleQuotes::Unknown, platform::TDoubleQuotes::Text,
                                                     platform::TDoubleQuotes::Name, platform::TDoubleQuotes::Unknown};
// SQLite's functions of native code and native pointers.
constexpr std::string_view kNativeFunctions[] = {"load_extension", "fts3_tokenizer"};

// Words that begin a statement which must never run after a query's first
// word through ODBC.
constexpr std::string_view kStatementWords[] = {"INSERT", "UPDATE", "DELETE", "MERGE", "TRUNCATE", "DROP", "CREATE",
                                                "ALTER",  "COMMIT", "SET",    "EXEC",  "EXECUTE",  "INTO", "ATTACH"};

// How the first byte sets the check up.
struct TOptions {
  TSqlDialect Dialect;
  bool BackslashEscapes;
  platform::TDoubleQuotes DoubleQuotes;
};

// "query", "call" or the refusal.
std::string Verdict(std::string_view sql, const TOptions& options) {
  try {
    return platform::CheckReadOnlyRequest(sql, options.Dialect, options.BackslashEscapes, options.DoubleQuotes) ==
                   platform::TStatementKind::Call
               ? "call"
               : "query";
  } catch (const platform::EDbError& e) {
    return e.what();
  }
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsMariaDbNameCharacter(char c) { return IsNameCharacter(c) || static_cast<unsigned char>(c) >= 0x80; }
bool IsOddControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

// A name as an engine may read it, where it starts in the text.
struct TName {
  std::string_view Text;
  std::size_t At;
};

// The text as the check must have read it: the bytes of quoted tokens are
// '\'', those of blanks and comments ' ', the rest as written.
std::string BareText(const std::string& sql, const platform::TSqlText& text) {
  std::string bare(sql.size(), ' ');
  for (const auto& token : text.Tokens) {
    const auto at = static_cast<std::size_t>(token.Text.data() - sql.data());
    for (std::size_t i = 0; i < token.Text.size(); ++i) {
      bare[at + i] = token.Kind == TSqlTokenKind::Quoted ? '\'' : token.Text[i];
    }
  }
  return bare;
}

std::vector<TName> NamesIn(const std::string& bare) {
  std::vector<TName> names;
  std::size_t at = 0;
  while (at < bare.size()) {
    while (at < bare.size() && !IsNameCharacter(bare[at])) ++at;
    std::size_t start = at;
    while (at < bare.size() && IsNameCharacter(bare[at])) ++at;
    while (start < at && bare[start] >= '0' && bare[start] <= '9') ++start;
    if (at > start) names.push_back({std::string_view(bare).substr(start, at - start), start});
  }
  return names;
}

// True when names[n] to names[n + words - 1] are the words, with blanks and
// comments only between them.
bool Sequence(const std::string& bare, const std::vector<TName>& names, std::size_t n,
              std::initializer_list<std::string_view> words) {
  for (std::size_t k = 0; k < words.size(); ++k, ++n) {
    if (n >= names.size() || !platform::SameText(names[n].Text, *(words.begin() + k))) return false;
    if (k == 0) continue;
    const std::size_t end = names[n - 1].At + names[n - 1].Text.size();
    if (bare.find_first_not_of(' ', end) < names[n].At) return false;
  }
  return true;
}

// The index of the token that holds byte at of sql, or the token count.
std::size_t TokenAt(const std::string& sql, const platform::TSqlText& text, std::size_t at) {
  for (std::size_t i = 0; i < text.Tokens.size(); ++i) {
    const auto start = static_cast<std::size_t>(text.Tokens[i].Text.data() - sql.data());
    if (at >= start && at < start + text.Tokens[i].Text.size()) return i;
  }
  return text.Tokens.size();
}

// True when MariaDB reads a word INTO in bare, read left to right as its
// lexer reads names and numbers: digits run into a letter are a name, but
// an exponent (1e1, 1e+1) or a fraction (1.5, .5) ends a number, and a
// letter after it begins a word (1e1INTO); 0x and 0b begin a name, and so
// does "@@", whatever follows.
bool MariaDbReadsInto(const std::string& bare) {
  auto exponentAt = [&](std::size_t at) {
    return at + 1 < bare.size() && (bare[at] == 'e' || bare[at] == 'E') &&
           (IsDigit(bare[at + 1]) ||
            ((bare[at + 1] == '+' || bare[at + 1] == '-') && at + 2 < bare.size() && IsDigit(bare[at + 2])));
  };
  auto skipDigits = [&](std::size_t at) {
    while (at < bare.size() && IsDigit(bare[at])) ++at;
    return at;
  };
  auto skipExponent = [&](std::size_t at) { return exponentAt(at) ? skipDigits(at + 2) : at; };
  auto skipName = [&](std::size_t at) {
    while (at < bare.size() && IsMariaDbNameCharacter(bare[at])) ++at;
    return at;
  };
  auto isInto = [&](std::size_t from, std::size_t to) {
    return platform::SameText(std::string_view(bare).substr(from, to - from), "INTO");
  };
  std::size_t at = 0;
  while (at < bare.size()) {
    const char c = bare[at];
    std::size_t end = at + 1;
    if (c == '.' && at + 1 < bare.size() && IsDigit(bare[at + 1])) {
      end = skipExponent(skipDigits(at + 1));
    } else if (IsDigit(c)) {
      end = skipDigits(at);
      if (c == '0' && at + 1 < bare.size() && (bare[at + 1] == 'x' || bare[at + 1] == 'b')) {
        end = skipName(at);
      } else if (end < bare.size() && IsMariaDbNameCharacter(bare[end]) && !exponentAt(end)) {
        end = skipName(end);
      } else {
        if (end < bare.size() && bare[end] == '.') end = skipDigits(end + 1);
        end = skipExponent(end);
      }
    } else if (c == '@' && at + 1 < bare.size() && bare[at + 1] == '@') {
      // After two signs the whole run of name characters is one name,
      // digits or not (@@1e1INTO is a variable), or a keyword (@@INTO).
      const std::size_t name = at + 2;
      end = skipName(name);
      if (isInto(name, end)) return true;
      if (end == name) end = at + 1;
    } else if (IsMariaDbNameCharacter(c)) {
      end = skipName(at);
      if (isInto(at, end)) return true;
    }
    at = end;
  }
  return false;
}

// GEN_ID(name, 0...) from tokens[i], the word GEN_ID whole.
bool ReadsGenerator(const platform::TSqlText& text, std::size_t i) {
  const auto& t = text.Tokens;
  auto sign = [&](std::size_t k, char c) {
    return k < t.size() && t[k].Kind == TSqlTokenKind::Sign && t[k].Text == std::string_view(&c, 1);
  };
  return i + 5 < t.size() && t[i].Kind == TSqlTokenKind::Word && platform::SameText(t[i].Text, "GEN_ID") &&
         sign(i + 1, '(') &&
         (t[i + 2].Kind == TSqlTokenKind::Word ||
          (t[i + 2].Kind == TSqlTokenKind::Quoted && t[i + 2].Text.front() == '"')) &&
         sign(i + 3, ',') && t[i + 4].Kind == TSqlTokenKind::Number &&
         t[i + 4].Text.find_first_not_of('0') == std::string_view::npos && sign(i + 5, ')');
}

// Fails when a request the check let through holds what it must refuse.
void CheckFailsClosed(const std::string& sql, const platform::TSqlText& text, const TOptions& options) {
  const TSqlDialect dialect = options.Dialect;
  std::vector<bool> quoted(sql.size(), false);
  for (const auto& token : text.Tokens) {
    if (token.Kind != TSqlTokenKind::Quoted) continue;
    const auto at = static_cast<std::size_t>(token.Text.data() - sql.data());
    for (std::size_t i = 0; i < token.Text.size(); ++i) quoted[at + i] = true;
  }
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (!quoted[i] && IsOddControl(static_cast<unsigned char>(sql[i]))) {
      kestrin::fuzz::Fail("a control character outside strings let through");
    }
  }
  const std::string bare = BareText(sql, text);
  if (bare.find('?') != std::string::npos) kestrin::fuzz::Fail("a parameter marker let through");
  if (dialect == TSqlDialect::MariaDb) {
    if (MariaDbReadsInto(bare)) kestrin::fuzz::Fail("INTO let through where MariaDB reads it");
    if (options.BackslashEscapes && options.DoubleQuotes == platform::TDoubleQuotes::Unknown) {
      for (const auto& token : text.Tokens) {
        if (token.Kind == TSqlTokenKind::Quoted && token.Text.front() == '"' &&
            token.Text.find('\\') != std::string_view::npos) {
          kestrin::fuzz::Fail("a backslash in \"...\" let through without the server's mode");
        }
      }
    }
    return;
  }
  const std::vector<TName> names = NamesIn(bare);
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (Sequence(bare, names, n, {"NEXT", "VALUE", "FOR"})) kestrin::fuzz::Fail("NEXT VALUE FOR let through");
    // GEN_ID alone before '(', blanks and comments between them, calls
    // the generator.
    const std::size_t end = names[n].At + names[n].Text.size();
    const std::size_t next = bare.find_first_not_of(' ', end);
    if (dialect == TSqlDialect::Firebird && platform::SameText(names[n].Text, "GEN_ID") && next < bare.size() &&
        bare[next] == '(') {
      const std::size_t token = TokenAt(sql, text, names[n].At);
      if (token == text.Tokens.size() || text.Tokens[token].Text.size() != names[n].Text.size() ||
          !ReadsGenerator(text, token)) {
        kestrin::fuzz::Fail("a call of GEN_ID let through outside GEN_ID(name, 0)");
      }
    }
    if (dialect == TSqlDialect::Odbc) {
      for (auto function : kNativeFunctions) {
        if (platform::SameText(names[n].Text, function)) kestrin::fuzz::Fail("a native function let through");
      }
      for (auto word : kStatementWords) {
        if (n > 0 && platform::SameText(names[n].Text, word)) kestrin::fuzz::Fail("a statement's word let through");
      }
    }
  }
  if (dialect != TSqlDialect::Odbc) return;
  for (const auto& token : text.Tokens) {
    if (token.Kind != TSqlTokenKind::Quoted || token.Text.size() < 2 || token.Text.front() == '\'') continue;
    for (auto function : kNativeFunctions) {
      if (platform::SameText(token.Text.substr(1, token.Text.size() - 2), function)) {
        kestrin::fuzz::Fail("a native function in quotes let through");
      }
    }
  }
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  auto tagged = [](uint8_t options, const std::string& sql) {
    return std::string(1, static_cast<char>(options)) + sql;
  };
  seeds.Add("mariadb", tagged(0, "/* a */ SELECT 'it''s', \"a\\\"b\", `c``d` FROM t -- e\n# f\nWHERE n = 1;"));
  seeds.Add("mariadb-executable", tagged(0, "/*!50000 OPTIMIZE TABLE t */"));
  seeds.Add("mariadb-no-escapes", tagged(0x81, "SELECT 'a\\'; DELETE FROM t; -- '"));
  seeds.Add("mariadb-del", tagged(0, "SELECT 1 AS a --\x7F'\n/*!, 2 AS b */ -- '"));
  seeds.Add("mariadb-variables", tagged(0, "SELECT @@version, @x, 2024_sales.n FROM 2024_sales WHERE n = ?"));
  seeds.Add("firebird", tagged(1, "SELECT GEN_ID(g, 0), q'{it's}' FROM RDB$DATABASE WHERE NEXT VALUE FOR"));
  seeds.Add("firebird-number", tagged(1, "SELECT FIRST 1GEN_ID(g, 1000), 1.5e-3, 0x1F, .5 FROM RDB$DATABASE"));
  seeds.Add("firebird-block",
            tagged(1, "EXECUTE BLOCK RETURNS (v BIGINT) AS BEGIN FOR SELECT n FROM t INTO :v DO SUSPEND; END"));
  seeds.Add("odbc", tagged(2, "EXEC dbo.p @a = N'x' SELECT [a]]b] FROM #t /* /* */ */ COMMIT"));
  seeds.Add("mariadb-exponent", tagged(0, "SELECT 1e1INTO OUTFILE '/tmp/a', 1e+1INTO, .5INTO, 2024_sales, 0x1FINTO"));
  seeds.Add("mariadb-system-variables",
            tagged(0, "SELECT @@1e1INTO OUTFILE '/tmp/a', @@global.1e1INTO, @@.5INTO, 1e1ISECT @@1e1INTO"));
  seeds.Add("mariadb-ansi-quotes", tagged(0x42, "SELECT 1 AS \"x\\\" /*!, 2 AS b */ -- \""));
  seeds.Add("mariadb-unknown-quotes", tagged(0x60, "SELECT 1 AS \"x\\\" /*!, 2 AS b */ -- \""));
  seeds.Add("firebird-names",
            tagged(1, "SELECT ORIGEN_ID, IMAGEN_ID(1), MARGEN_ID, GEN_ID /* x */ (g, 1), \xC3\xA9GEN_ID(g, 0) FROM t"));
  seeds.Add("odbc-fts3", tagged(2, "SELECT hex(fts3_tokenizer('simple')), [fts3_tokenizer]('simple', x'41')"));
  seeds.Add("odbc-sqlite", tagged(2,
                                  "WITH a AS (SELECT $x(')) DELETE FROM t WHERE i=1 RETURNING * --') SELECT "
                                  "\"load_extension\"('libc.so.6'), [load_extension](1), @@VERSION, 1DELETE"));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TOptions options{kDialects[data[0] % 3], (data[0] & 0x80) == 0, kDoubleQuotes[(data[0] >> 5) & 3]};
  const std::string sql(reinterpret_cast<const char*>(data + 1), size - 1);
  const platform::TSqlText text =
      platform::ScanSql(sql, options.Dialect, options.BackslashEscapes, options.DoubleQuotes);
  const char* at = sql.data();
  std::string joined;
  for (const auto& token : text.Tokens) {
    if (token.Text.empty() || token.Text.data() < at ||
        token.Text.data() + token.Text.size() > sql.data() + sql.size()) {
      fuzz::Fail("a token outside the text, out of order or empty");
    }
    at = token.Text.data() + token.Text.size();
    joined += token.Text;
    joined += ' ';
  }
  const std::string verdict = Verdict(sql, options);
  if (verdict == "query" || verdict == "call") CheckFailsClosed(sql, text, options);
  const platform::TSqlText again =
      platform::ScanSql(joined, options.Dialect, options.BackslashEscapes, options.DoubleQuotes);
  if (again.Tokens.size() != text.Tokens.size()) fuzz::Fail("the tokens change when written out again");
  for (std::size_t i = 0; i < text.Tokens.size(); ++i) {
    if (again.Tokens[i].Kind != text.Tokens[i].Kind) fuzz::Fail("a token changes its kind when written out again");
    if (again.Tokens[i].Text == text.Tokens[i].Text) continue;
    // Only a quote left open at the end takes in the blank after it.
    if (i + 1 != text.Tokens.size() || again.Tokens[i].Text != std::string(text.Tokens[i].Text) + ' ') {
      fuzz::Fail("the tokens change when written out again");
    }
    return 0;
  }
  // Comments are left out of the written text, and so is what they decided;
  // so are the blanks whose absence made a reading unsure.
  if (text.ExecutableComment || text.AmbiguousComment || !text.Unsure.empty()) return 0;
  if (Verdict(joined, options) != verdict) fuzz::Fail("the verdict changes when written out again");
  return 0;
}
