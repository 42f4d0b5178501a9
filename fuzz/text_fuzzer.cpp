// The text stream reader, the token processor, the text and date routines
// booking readers apply to fields cut out of outside files, and the line ends
// a booking text is read with.
#include <string>

#include "text/text_dates.h"
#include "text/text_routines.h"
#include "text/text_search.h"
#include "text/text_stream_wrapper.h"
#include "text/token_processor.h"
#include "fuzz_support.h"
#include "platform/stream.h"

using namespace kestrin;
using namespace kestrin::common;

namespace {

// A run of reader calls chosen by the input over the rest of the input.
void ReadStream(fuzz::TFuzzInput& in) {
  // Up to 32 operation bytes come first, and all the rest becomes the stream they read.
  std::string ops = in.Text(32);
  platform::TMemoryStream stream(in.Rest());
  TTextStreamWrapper reader(stream);
  for (char op : ops) {
    // The low 3 bits pick the call and the high 5 bits give a width of 0 to 31. For example 0x20
    // is ReadString(4) and 0x41 is ReadInteger(8).
    const int width = static_cast<unsigned char>(op) >> 3;
    // Each operation has its own Refusable, so after a refused read the next one goes on from
    // wherever the reader stands.
    fuzz::Refusable([&] {
      switch (op & 7) {
        case 0: reader.ReadString(width); break;
        case 1: reader.ReadInteger(width); break;
        case 2: reader.ReadCurrency(width); break;
        case 3: reader.ReadBoolean(width); break;
        case 4: reader.ReadToken(); break;
        case 5: reader.ReadLine(); break;
        // The count is width + 1, so it runs from 1 to 32.
        case 6: reader.ReadUntilCount("\r\n", width + 1); break;  // a count of 0 is a caller fault
        case 7: {
          char delimiter = 0;
          reader.ReadTokenDelim(delimiter);
          reader.Back(width);
          reader.Skip(width / 2);
          break;
        }
      }
    });
  }
  // The stream is rewound so the two free readers start from its first byte.
  stream.SetPosition(0);
  fuzz::Refusable([&] { ReadUntil(stream, "\r\n"); });
  fuzz::Refusable([&] { ReadUntilStrict(stream, "@"); });
}

// The input layout is text a (up to 255 bytes), text b (up to 16 bytes), two bytes taken as signed
// n and m, then the reference date.
void Routines(fuzz::TFuzzInput& in) {
  const std::string a = in.Text();
  const std::string b = in.Text(16);
  // The signed cast turns bytes into counts and positions from -128 to 127. For example 0xFF
  // becomes -1, which reaches each routine's negative cases.
  const int n = static_cast<int8_t>(in.Byte());
  const int m = static_cast<int8_t>(in.Byte());
  fuzz::Refusable([&] {
    Trim(a);
    UpperCase(a);
    std::string value;
    GetKeyValue(a, b, n & 1, value);
    TStringList list;
    SplitByString(list, a, b);
    SplitChar(a, b.empty() ? ',' : b[0], list, m & 1);
    std::string head = a, rest;
    SplitFirst(head, rest, b);
    // This is the one property this group checks: escaped text holds no '<' or '>'.
    if (XmlEscape(a).find_first_of("<>") != std::string::npos) fuzz::Fail("XmlEscape left a markup character");
    InsertDecimalSeparator(a, n);
    PadLeft(a, '0', n);
    RightStr(a, n);
    LeftStr(a, n);
    CopyRange(a, n, m);
    NumberKind(a);
    NumericChars(a, n & 1);
    StrToIntOrZero(a);
    StrToCurrOrZero(a);
    std::string name, title, surname, first;
    SplitTitle(a, name, title);
    SplitPassengerName(a, surname, first, title);
    StripPrefix(b, a, n, rest);
    SplitAlphaNumeric(a, name, title);
    RemoveSpaces(a);
    ApplySign(b, StrToCurrOrZero(a));
  });
  // The search and field routines get their own Refusable, so a refusal in the group above does
  // not skip them.
  fuzz::Refusable([&] {
    CompareAt(a, b, n, m, n ^ m);
    FindText(a, b, n);
    FindMaskedText(a, b, n);
    FindNthChar(a, b.empty() ? 'x' : b[0], m);
    FindCharBack(a, '/', n);
    LeftChars(a, n);
    RightChars(a, n);
    CopyFrom(a, n);
    MatchMask(a, b, n & 1);
    int pos = m;
    std::string token;
    NextToken(a, b, pos, token);
    FieldAt(a, n, '|');
    FieldStart(a, n, '|');
    FieldCount(a, '|');
  });
  // Each date routine below is wrapped on its own, so one refusal does not hide the rest.
  const platform::TDateTime reference = in.Double();
  fuzz::Refusable([&] { ExpandYearText(a); });
  fuzz::Refusable([&] { MonthNumberText(a); });
  fuzz::Refusable([&] { ParseDateText(a); });
  fuzz::Refusable([&] { ParseTimeText(b); });
  fuzz::Refusable([&] { ParseDateTimeText(a, b); });
  fuzz::Refusable([&] { DayMonthNear(a, n, reference); });
  fuzz::Refusable([&] { DateTimeNear(a, b, m, reference); });
  fuzz::Refusable([&] { DateNear(n, m, n ^ m, reference); });
}

// Line ends made CR LF: only CR LF line ends, the same bytes between them,
// and nothing more to change.
void LineEnds(fuzz::TFuzzInput& in) {
  const std::string text = in.Rest();
  const std::string normal = WithCRLFLineEnds(text);
  // Three properties are checked: the result has only CR LF line ends, normalizing twice changes
  // nothing, and the check and the normalizer agree.
  if (!HasOnlyCRLFLineEnds(normal)) fuzz::Fail("WithCRLFLineEnds left a line end that is no CR LF");
  if (WithCRLFLineEnds(normal) != normal) fuzz::Fail("WithCRLFLineEnds changed its own text");
  // Text counts as already normal exactly when normalizing leaves it unchanged.
  if (HasOnlyCRLFLineEnds(text) != (normal == text)) fuzz::Fail("HasOnlyCRLFLineEnds disagrees with WithCRLFLineEnds");
  auto withoutLineEnds = [](std::string s) {
    // With every CR and LF removed, both texts must match, so the normalizer may touch line-end
    // bytes only.
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
  };
  if (withoutLineEnds(normal) != withoutLineEnds(text)) fuzz::Fail("WithCRLFLineEnds changed a byte between lines");
}

void Tokens(fuzz::TFuzzInput& in) {
  ThvTokenProcessor processor;
  // Each token expands to "token=param", so the output shows how the processor split each token.
  processor.OnToken = [](const std::string& token, const std::string& param, std::string& value) {
    value = token + "=" + param;
  };
  fuzz::Refusable([&] { processor.Expand(in.Rest()); });
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  // The lambda puts a length byte in front to match TFuzzInput::Text. This works for strings
  // shorter than 256 bytes.
  auto text = [](std::string s) { return std::string(1, static_cast<char>(s.size())) + s; };
  seeds.Add("stream-lines",
            text(std::string("\x20\x41\x0a\x12\x05\x2c\x07\x04", 8)) + "H-ABC/123@X\r\nLINE 2\r\n  42 1.50Y\r\n");
  // After mode byte 1 come a, b, n = 5, m = 3 and eight zero bytes for the reference date.
  seeds.Add("routines-name",
            std::string(1, '\1') + text("SMITH/JOHN MR") + text("/") + "\x05\x03" + std::string(8, '\0'));
  seeds.Add("routines-date",
            std::string(1, '\1') + text("12DEC26") + text("1430") + "\x01\x02" + "\0\0\0\0\0\xE0\xE5\x40");
  seeds.Add("routines-fields", std::string(1, '\1') + text("A|B|C|12,50") + text(",") + "\x02\x01");
  seeds.Add("tokens", std::string(1, '\2') + "C:\\feed\\<%DATE:yyyymmdd%>\\<%NAME%>\\<%%>\\<%open");
  // The fixtures carry no mode byte, so each fixture's own first byte picks its mode by its value
  // modulo 4.
  seeds.AddFixtures("bsi");
  seeds.Add("line-ends", std::string(1, '\3') + "A\r\nB\nC\rD\r\r\nE\n\rF\r\r\r\n\r");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  // The first byte modulo 4 picks the group. Empty input reads 0 and runs ReadStream with no
  // operations and an empty stream.
  switch (in.Byte() % 4) {
    case 0: ReadStream(in); break;
    case 1: Routines(in); break;
    case 2: Tokens(in); break;
    case 3: LineEnds(in); break;
  }
  return 0;
}
