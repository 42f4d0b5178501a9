// The reading of a capture request's SQL, which comes from the server,
// before it is sent to an engine: the scanner of every dialect and the check
// that decides whether the request runs. The tokens lie in the text, in
// order; written out again with a blank between them they scan to the same
// tokens and, where no comment decided it, to the same verdict. The first
// byte chooses the dialect (its value modulo 3) and, by its high bit, a
// MariaDB server without backslash escapes.
#include <string>

#include "fuzz_support.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"

using namespace kestrin;
using platform::TSqlDialect;

namespace {

constexpr TSqlDialect kDialects[] = {TSqlDialect::MariaDb, TSqlDialect::Firebird, TSqlDialect::Odbc};

// "query", "call" or the refusal.
std::string Verdict(std::string_view sql, TSqlDialect dialect, bool backslashEscapes) {
  try {
    return platform::CheckReadOnlyRequest(sql, dialect, backslashEscapes) == platform::TStatementKind::Call ? "call"
                                                                                                            : "query";
  } catch (const platform::EDbError& e) {
    return e.what();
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
  seeds.Add("firebird", tagged(1, "SELECT GEN_ID(g, 0), q'{it's}' FROM RDB$DATABASE WHERE NEXT VALUE FOR"));
  seeds.Add("odbc", tagged(2, "EXEC dbo.p @a = N'x' SELECT [a]]b] FROM #t /* /* */ */ COMMIT"));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TSqlDialect dialect = kDialects[data[0] % 3];
  const bool backslashEscapes = (data[0] & 0x80) == 0;
  const std::string sql(reinterpret_cast<const char*>(data + 1), size - 1);
  const platform::TSqlText text = platform::ScanSql(sql, dialect, backslashEscapes);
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
  const std::string verdict = Verdict(sql, dialect, backslashEscapes);
  const platform::TSqlText again = platform::ScanSql(joined, dialect, backslashEscapes);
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
  // Comments are left out of the written text, and so is what they decided.
  if (text.ExecutableComment || text.AmbiguousComment) return 0;
  if (Verdict(joined, dialect, backslashEscapes) != verdict) fuzz::Fail("the verdict changes when written out again");
  return 0;
}
