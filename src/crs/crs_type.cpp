#include "crs/crs_type.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::crs {
namespace {

// The host of the Evolvi schema namespace; its presence near the start of a
// document marks an Evolvi booking.
constexpr std::string_view kEvolviDomain = "evolvi.co.uk";

constexpr std::size_t kWindow = 128;
constexpr char LF = 10, FF = 12, CR = 13;

bool IsLineBreak(char c) { return c == LF || c == FF || c == CR; }

bool Begins(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

std::string ReadUpTo(platform::TStream& stream, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    std::size_t r = stream.Read(out.data() + got, n - got);
    if (r == 0) break;
    got += r;
  }
  out.resize(got);
  return out;
}

// Reads the detection window from the position: up to 128 characters, moved
// past leading line breaks and form feeds one character at a time for as long
// as the window's end has not reached the end of the stream. The stream is
// left after the window.
std::string ReadWindow(platform::TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  int64_t windowStart = start;
  if (start + static_cast<int64_t>(kWindow) < size) {
    // The window can move at most to size - 128; find the first character
    // that is no line break, scanning in blocks rather than a window a step.
    const int64_t last = size - static_cast<int64_t>(kWindow);
    int64_t pos = start;
    bool found = false;
    while (pos < last && !found) {
      std::string block = ReadUpTo(stream, 4096);
      if (block.empty()) break;
      for (char c : block) {
        if (!IsLineBreak(c) || pos >= last) {
          found = true;
          break;
        }
        ++pos;
      }
    }
    windowStart = std::min(pos, last);
  }
  stream.SetPosition(windowStart);
  return ReadUpTo(stream, kWindow);
}

// Reads a window of up to 128 characters from the first character at or
// after the position that is no line break or form feed, however many there
// are (as the text readers skip them). The stream is left after the window.
std::string ReadWindowAfterLineBreaks(platform::TStream& stream) {
  int64_t pos = stream.Position();
  for (;;) {
    const std::string block = ReadUpTo(stream, 4096);
    const auto first = std::find_if(block.begin(), block.end(), [](char c) { return !IsLineBreak(c); });
    pos += first - block.begin();
    if (first != block.end() || block.empty()) break;
  }
  stream.SetPosition(pos);
  return ReadUpTo(stream, kWindow);
}

// Reads on until needle has been read; true when found (position after it).
bool SkipPast(platform::TStream& stream, std::string_view needle) {
  std::string carry;
  for (;;) {
    std::string block = ReadUpTo(stream, 8192);
    if (block.empty()) return false;
    std::string text = carry + block;
    std::size_t at = text.find(needle);
    if (at != std::string::npos) {
      // Step back to just after the needle.
      int64_t unread = static_cast<int64_t>(text.size() - (at + needle.size()));
      stream.Seek(-unread, platform::SeekOrigin::Current);
      return true;
    }
    std::size_t keep = std::min(text.size(), needle.size() - 1);
    carry = text.substr(text.size() - keep);
  }
}

// True when at least two form feeds follow; stops at the second.
bool HasTwoFormFeeds(platform::TStream& stream) {
  int seen = 0;
  for (;;) {
    std::string block = ReadUpTo(stream, 8192);
    if (block.empty()) return false;
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (block[i] == FF && ++seen == 2) {
        stream.Seek(-static_cast<int64_t>(block.size() - i - 1), platform::SeekOrigin::Current);
        return true;
      }
    }
  }
}

// Settles the Evolvi schema generation from the "SchemaVersion" attribute
// after the window.
TCRSType EvolviGeneration(platform::TStream& stream) {
  if (!SkipPast(stream, "SchemaVersion")) return crsEvolvi;
  if (!SkipPast(stream, "\"")) return crsEvolvi;
  std::string version;
  constexpr std::size_t kMaxVersion = 256;  // a longer text is no number anyway
  for (;;) {
    char c;
    if (stream.Read(&c, 1) == 0 || c == '"') break;
    if (version.size() >= kMaxVersion) return crsEvolvi;
    version += c;
  }
  auto value = platform::TryStrToFloat(version);
  if (!value) return crsEvolvi;
  if (*value >= 23) return crsEvolvi23;
  if (*value >= 4) return crsEvolvi4;
  return crsEvolvi;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

constexpr std::string_view kTWPNRMark = "<TWPNR";

// The header of the TWPNR document at the position: everything after
// "<TWPNR" up to the first '>'; nullopt when no '>' follows. The position is
// restored.
std::optional<std::string> ReadTWPNRHeader(platform::TStream& stream) {
  const int64_t begin = stream.Position();
  stream.Seek(static_cast<int64_t>(kTWPNRMark.size()), platform::SeekOrigin::Current);
  std::string header;
  bool ended = false;
  for (char c; !ended && stream.Read(&c, 1) == 1;) {
    if (c == '>') ended = true;
    else header += c;
  }
  stream.SetPosition(begin);
  if (!ended) return std::nullopt;
  return header;
}

// The text of a TWPNR header's "type" attribute, trimmed; nullopt when the
// header has none.
std::optional<std::string> HeaderTypeText(const std::string& header) {
  const std::size_t at = header.find("type=");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t open = header.find('"', at + 5);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = header.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(header).substr(open + 1, close - open - 1));
}

// A text from a file, as a message may quote it: printable ASCII, cut short.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMost = 40;
  std::string shown;
  for (char c : text.substr(0, kMost)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (text.size() > kMost) shown += "...";
  return shown;
}

}  // namespace

TCRSType TCRSFileTypeDeterminer::Determine(platform::TStream& stream, bool fromStart) {
  if (fromStart) stream.SetPosition(0);
  std::string window = ReadWindow(stream);
  if (window.empty()) return crsNone;

  // A byte-order mark before a text format's opening: the text format wins
  // (the mark alone still marks an XML booking below). The MIR and IUR
  // readers also pass over line breaks and form feeds after the mark, so
  // their openings are looked for after those too, in a window of their own.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (Begins(window, kByteOrderMark)) {
    const std::string_view text = std::string_view(window).substr(kByteOrderMark.size());
    if (Begins(text, "AIR")) {
      window.erase(0, kByteOrderMark.size());
    } else {
      const int64_t afterWindow = stream.Position();
      stream.SetPosition(afterWindow - static_cast<int64_t>(window.size() - kByteOrderMark.size()));
      std::string opening = ReadWindowAfterLineBreaks(stream);
      if (Begins(opening, "T5") || Begins(opening, "AA")) window = std::move(opening);
      else stream.SetPosition(afterWindow);
    }
  }

  if (Begins(window, "T5")) {
    if (Begins(window, "T51INVMR02")) return crsNVMIRRail;
    if (Begins(window, "T51INVMR01")) return crsNVMIR;
    return crsMIR;
  }

  TCRSType type = crsNone;
  if (Begins(window, "AA")) return HasTwoFormFeeds(stream) ? crsMetaIUR : crsIUR;
  else if (Contains(window, "<AccountsReceivable")) type = crsNone;
  else if (Contains(window, "<TransactionHandOff")) type = crsTrainline;
  else if (Contains(window, kEvolviDomain)) type = crsEvolvi;
  else if (Contains(window, "<BSI>")) type = crsBSIProtas;
  else if (Contains(window, "<GIDS>")) type = crsTBF;
  else if (Begins(window, "AIR")) type = crsAMD;
  else if (Begins(window, "<?xm")) type = crsEvolvi;
  else if (Begins(window, "\xEF\xBB\xBF")) type = crsEvolvi;
  else if (Begins(window, "<my:")) type = crsEvolvi;
  else if (platform::StartsText("<Boo", window)) type = crsBSIProtas;

  if (type == crsEvolvi) type = EvolviGeneration(stream);
  return type;
}

TCRSType TCRSFileTypeDeterminer::DetermineCRSType(platform::TStream& stream, bool fromStart) {
  TCRSObjectFileTypeDeterminer determiner;
  return determiner.Determine(stream, fromStart);
}

bool TCRSFileTypeDeterminer::IsTWPNRStream(platform::TStream& stream, bool fromStart) {
  if (fromStart) stream.SetPosition(0);
  const int64_t begin = stream.Position();
  char head[6];
  try {
    stream.ReadBuffer(head, sizeof head);
  } catch (...) {
    stream.SetPosition(begin);
    throw;
  }
  stream.SetPosition(begin);
  return std::string_view(head, sizeof head) == "<TWPNR";
}

TCRSType TCRSObjectFileTypeDeterminer::Determine(platform::TStream& stream, bool fromStart) {
  if (fromStart) stream.SetPosition(0);
  if (!IsTWPNRStream(stream, false)) return TCRSFileTypeDeterminer::Determine(stream, false);

  const std::optional<std::string> header = ReadTWPNRHeader(stream);
  if (!header) throw platform::EReadError();
  const std::optional<std::string> type = HeaderTypeText(*header);
  if (!type) return crsNone;
  return CRSTypeFromIdentifier(*type).value_or(crsNone);
}

TCRSType ReaderTypeOf(TCRSType type) { return type == crsApollo ? crsMIR : type; }

std::string CRSTypeNames(TCRSType type) {
  return std::string(CRSTypeStr(type)) + " (" + std::string(CRSTypeIdentifier(type)) + ")";
}

TCRSType TCRSWatchedFileTypeDeterminer::Determine(platform::TStream& stream, bool fromStart) {
  if (fromStart) stream.SetPosition(0);
  const int64_t begin = stream.Position();
  if (stream.Size() - begin < 6 || !IsTWPNRStream(stream, false))
    return TCRSFileTypeDeterminer::Determine(stream, false);
  try {
    return ReaderTypeOf(TCRSObjectFileTypeDeterminer().Determine(stream, false));
  } catch (const platform::EReadError&) {
    // A header without its end names nothing.
    stream.SetPosition(begin);
    return crsNone;
  }
}

std::string DescribeContent(platform::TStream& stream) {
  const int64_t size = stream.Size();
  stream.SetPosition(0);
  if (size == 0) return "is empty";
  if (size < static_cast<int64_t>(kTWPNRMark.size())) {
    return "holds only " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", too few for any booking";
  }
  if (TCRSFileTypeDeterminer::IsTWPNRStream(stream, true)) {
    const std::optional<std::string> header = ReadTWPNRHeader(stream);
    if (!header) return "begins as a TWPNR document, but its header has no end ('>')";
    const std::optional<std::string> text = HeaderTypeText(*header);
    const TCRSType named = text ? CRSTypeFromIdentifier(*text).value_or(crsNone) : crsNone;
    if (named != crsNone) return "is a TWPNR document of " + CRSTypeNames(named) + " bookings";
    return "is a TWPNR document whose header names no booking format (" +
           (text ? "its \"type\" is \"" + Shown(*text) + "\"" : std::string("it has no \"type\"")) + ")";
  }
  const TCRSType type = TCRSFileTypeDeterminer().Determine(stream, true);
  stream.SetPosition(0);
  if (type != crsNone) return "holds a booking of " + CRSTypeNames(type);
  return "holds no booking of a format known by its content (MIR, IUR, AIR, Evolvi, Trainline, BSI/PROTAS, TBF or "
         "TWPNR)";
}

}  // namespace kestrin::crs
