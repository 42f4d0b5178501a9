/*
 * Checks ThvTokenProcessor::Expand. It replaces each <%TOKEN%> or <%TOKEN:param%> marker with
 * whatever the OnToken handler writes into its empty output string, working through the text in
 * order.
 */
#include "text/token_processor.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrin::common {
namespace {

TEST(TokenProcessor, WithoutHandlerTheTextIsUnchanged) {
  ThvTokenProcessor processor;
  EXPECT_EQ(processor.Expand("/in/<%DATE:yyyymmdd%>/x"), "/in/<%DATE:yyyymmdd%>/x");
}

TEST(TokenProcessor, ExpandCases) {
  std::vector<std::string> calls;
  ThvTokenProcessor processor;
  // The handler leaves value empty for tokens it does not know, so "<%UNKNOWN%>" expands to
  // nothing.
  processor.OnToken = [&calls](const std::string& token, const std::string& param, std::string& value) {
    calls.push_back(token + "|" + param);
    EXPECT_TRUE(value.empty());
    if (token == "DATE") value = "20240112";
    else if (token == "LOC") value = "L" + param;
  };
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"/in/<%DATE%>/x", "/in/20240112/x"},
      {"/in/<%DATE%>x", "/in/20240112x"},  // one character after the token stays
      {"<%DATE%>", "20240112"},
      {"x", "x"},
      {"", ""},
      {"<%LOC:7%>-<%LOC:8:9%>", "L7-L8:9"},  // split at the first ":" only
      {"a<%%>b", "ab"},                      // empty token removed, handler not called
      {"<%UNKNOWN%>/y", "/y"},
      {"/in/<%DATE", "/in/<%DATE"},  // unclosed marker kept as text
      {"<%DATE%>/<%x", "20240112/<%x"},
  };
  for (const Case& c : cases) EXPECT_EQ(processor.Expand(c.text), c.expected) << c.text;
  calls.clear();
  processor.Expand("a<%%>b<%LOC:1%><%DATE%>");
  // The empty marker is skipped without a call; the other two are reported in text order with
  // their parameters.
  EXPECT_EQ(calls, (std::vector<std::string>{"LOC|1", "DATE|"}));
}

}  // namespace
}  // namespace kestrin::common
