/*
 * Loads a CRS booking either from TWPNR markup or from plain booking text, and gives the typed
 * sections, extended fields and extract lists that hold what was read. For text, the file keeps
 * its own copy, normalised to CR LF line ends when the reader works by lines. Sections then pull
 * fields by position through the Read*, Skip* and Take* methods. Reads can be held to an optional
 * record end and, while line-bound, to the current line's end. A field cut short by such an end
 * yields what is left and records why, while a read past the text throws EReadError, which
 * LoadFromStream turns into ECRSFileFormat.
 */
#include "crs/crs_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "text/text_routines.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/currency.h"
#include "platform/format.h"

namespace kestrin::crs {

std::string ExceptionClassName(const std::exception& error) { return platform::ExceptionClassName(error); }

// Each "%s" or "%d" takes the next argument in order; a placeholder with no argument left becomes
// nothing, spare arguments are ignored and any other '%' is copied. Example: ("%s-%d", {"a"})
// gives "a-", because the "%d" finds the arguments used up.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      if (next != args.end()) out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Built once, on the first call, from CRSTypeIdentifier of each index 0 to kCRSTypeCount-1, so the
// names stand in the enum's own order.
const TEnumInfo& CRSTypeInfo() {
  static const TEnumInfo info([] {
    std::vector<std::string> names;
    for (int i = 0; i < kCRSTypeCount; ++i) names.emplace_back(CRSTypeIdentifier(static_cast<TCRSType>(i)));
    return names;
  }());
  return info;
}

// --- sections ---------------------------------------------------------------

KESTRIN_PROPERTIES(TCRSBasicSection) {}

// Only a LoadData that returns counts the section as read, and UnreadBookingReason relies on that
// count; a failure is logged with its class and message.
void TCRSBasicSection::Load() {
  try {
    LoadData();
    file_->NoteSectionRead();
  } catch (const std::exception& error) {
    LogFmt(kCRSLoadLogLevel, "An exception of type %s has occured with the message: %s",
           {ExceptionClassName(error), error.what()});
    // Rethrown as it is, so an EReadError still reaches LoadFromStream and becomes a format error
    // there.
    throw;
  }
}

void TCRSBasicSection::Log(int level, const std::string& text) const { file_->Log(level, text); }

void TCRSBasicSection::LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const {
  file_->Log(level, FormatText(format, args));
}

// The index is Count() taken after the append, so it counts the new section itself.
TCRSSection& TCRSSectionList::AddSection(std::unique_ptr<TCRSSection> section) {
  auto& added = static_cast<TCRSSection&>(AppendItem(std::move(section)));
  added.SetSectionItemIndex(Count());
  return added;
}

// Duplicates are recognised by address, and the first registration keeps its place, which decides
// what Find returns for a repeated name.
void TCRSSectionRegistry::Add(const TClassInfo& sectionClass) {
  for (const TClassInfo* info : classes_)
    if (info == &sectionClass) return;
  classes_.push_back(&sectionClass);
}

// Walks depth-first through every class named, directly or through other named classes, by the
// declaration. It registers each one but not the declaration itself unless something names it, and
// the visited list expands each class once even when names form a cycle.
void TCRSSectionRegistry::AddNamedBy(const TClassInfo& declaration) {
  std::vector<const TClassInfo*> pending{&declaration};
  std::vector<const TClassInfo*> visited;
  while (!pending.empty()) {
    const TClassInfo* next = pending.back();
    pending.pop_back();
    if (std::find(visited.begin(), visited.end(), next) != visited.end()) continue;
    visited.push_back(next);
    next->ForEachNamedClass([&](const TClassInfo& named) {
      Add(named);
      pending.push_back(&named);
    });
  }
}

// A linear search for an exact name; nullptr when no registered class has it.
const TClassInfo* TCRSSectionRegistry::Find(std::string_view className) const {
  for (const TClassInfo* info : classes_)
    if (info->Name() == className) return info;
  return nullptr;
}

// --- extended fields --------------------------------------------------------

KESTRIN_PROPERTIES(TCRSSection) {
  p.String("SectionLabel", &TCRSSection::SectionLabel);
  p.Integer("SectionItemIndex", &TCRSSection::sectionItemIndex_);
}

KESTRIN_PROPERTIES(TCRSExtended) { p.String("Unformatted", &TCRSExtended::unformatted_); }

// A field with no section logs nothing.
void TCRSExtended::Log(int level, const std::string& text) const {
  if (section_ != nullptr) section_->Log(level, text);
}

void TCRSExtended::LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const {
  Log(level, FormatText(format, args));
}

KESTRIN_PROPERTIES(TCRSPaxDetails) {
  p.String("Title", &TCRSPaxDetails::title_);
  p.String("Forename", &TCRSPaxDetails::forename_);
  p.String("Surname", &TCRSPaxDetails::surname_);
  p.String("PassportNumber", &TCRSPaxDetails::passportNumber_);
  p.String("Email", &TCRSPaxDetails::email_);
}

// Returns false for empty source text, or when the split throws, which is logged. The split writes
// into locals first, so on failure the previous title, forename and surname stay as they were; on
// success all three are replaced together.
bool TCRSPaxDetails::Extract() {
  if (unformatted_.empty()) return false;
  try {
    std::string surname, forename, title;
    common::SplitPassengerName(common::UpperCase(unformatted_), surname, forename, title);
    surname_ = std::move(surname);
    forename_ = std::move(forename);
    title_ = std::move(title);
    return true;
  } catch (const std::exception& error) {
    LogFmt(kCRSLoadLogLevel, "PaxName Extract failed with: %s (Source data: %s)", {error.what(), unformatted_});
    return false;
  }
}

// --- collections ------------------------------------------------------------

KESTRIN_PROPERTIES(TCRSDataRecord) {
  p.String("Marker", &TCRSDataRecord::marker_);
  p.String("Data", &TCRSDataRecord::data_);
}

// Data is read before the marker, the same order SaveToStream writes them in.
void TCRSDataRecord::LoadFromStream(common::ThvStreamInt& reader) {
  data_ = reader.ReadString();
  marker_ = reader.ReadString();
}

void TCRSDataRecord::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(data_);
  writer.WriteString(marker_);
}

KESTRIN_PROPERTIES(TCRSDataRecords) {}

TCRSDataRecord* TCRSDataRecords::FindByMarker(std::string_view marker) const {
  for (TCRSDataRecord& record : *this)
    if (record.Marker() == marker) return &record;
  return nullptr;
}

// Leaves data untouched when no record has the marker.
bool TCRSDataRecords::TryGetData(std::string_view marker, std::string& data) const {
  const TCRSDataRecord* record = FindByMarker(marker);
  if (record == nullptr) return false;
  data = record->Data();
  return true;
}

KESTRIN_PROPERTIES(TCRSExtractItem) { p.String("RawStr", &TCRSExtractItem::GetRawStr, &TCRSExtractItem::SetRawStr); }

KESTRIN_PROPERTIES(TCRSExtractList) {
  p.Char("Delimiter", &TCRSExtractList::delimiter_);
  p.String("RawStr", &TCRSExtractList::GetRawStr, &TCRSExtractList::SetRawStr);
}

// Rebuilt from the items each time, so edits to items show up; items "A" and "B" with delimiter
// '/' give "A/B".
std::string TCRSExtractList::GetRawStr() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += delimiter_;
    out += Items(i).GetRawStr();
  }
  return out;
}

// Clears first, so calling again replaces the items rather than adding to them. Each part becomes
// an item whose raw string is set before Decode runs, because Decode works from that string.
void TCRSExtractList::SplitRawStr() {
  Clear();
  if (rawStr_.empty()) return;
  common::TStringList parts;
  common::SplitChar(rawStr_, delimiter_, parts, true);
  for (const std::string& part : parts) {
    TCRSExtractItem& item = Add();
    item.SetRawStr(part);
    item.Decode();
  }
}

// Each item is created knowing this list, which the remark items use to reach the delimiter.
std::unique_ptr<common::ThvStreamableCollectionItem> TCRSExtractList::CreateItem() {
  return std::make_unique<TCRSExtractItem>(this);
}

TCRSRemarkExtractItem::TCRSRemarkExtractItem(const TCRSRemarkExtractList* list) : TCRSExtractItem(list) {}

KESTRIN_PROPERTIES(TCRSRemarkExtractItem) {
  p.String("Prefix", &TCRSRemarkExtractItem::prefix_);
  p.String("Remark", &TCRSRemarkExtractItem::remark_);
}

// An item with no list has '\0' as its delimiter.
char TCRSRemarkExtractItem::RemarkDelimiter() const {
  return list_ != nullptr ? static_cast<const TCRSRemarkExtractList*>(list_)->RemarkDelimiter() : '\0';
}

// With a prefix the string is rebuilt from its parts, so changes to prefix_ or remark_ appear in
// the result.
std::string TCRSRemarkExtractItem::GetRawStr() const {
  if (!hasPrefix_) return rawStr_;
  return prefix_ + RemarkDelimiter() + remark_;
}

// Splits at the first delimiter only. With '-', "AB-C-D" gives the prefix "AB" and the remark
// "C-D". With no delimiter the whole string is the remark and prefix_ keeps its old value, but
// GetRawStr ignores it because hasPrefix_ is false.
void TCRSRemarkExtractItem::Decode() {
  hasPrefix_ = false;
  if (rawStr_.empty()) return;
  std::size_t at = rawStr_.find(RemarkDelimiter());
  if (at == std::string::npos) {
    remark_ = rawStr_;
    return;
  }
  hasPrefix_ = true;
  prefix_ = rawStr_.substr(0, at);
  remark_ = rawStr_.substr(at + 1);
}

// Fields are read in the order SaveToStream writes them.
void TCRSRemarkExtractItem::LoadFromStream(common::ThvStreamInt& reader) {
  hasPrefix_ = reader.ReadBoolean();
  prefix_ = reader.ReadString();
  remark_ = reader.ReadString();
}

void TCRSRemarkExtractItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteBoolean(hasPrefix_);
  writer.WriteString(prefix_);
  writer.WriteString(remark_);
}

KESTRIN_PROPERTIES(TCRSRemarkExtractList) { p.Char("RemarkDelimiter", &TCRSRemarkExtractList::remarkDelimiter_); }

std::unique_ptr<common::ThvStreamableCollectionItem> TCRSRemarkExtractList::CreateItem() {
  return std::make_unique<TCRSRemarkExtractItem>(this);
}

// --- the file ---------------------------------------------------------------

TCRSFile::TCRSFile(TCRSLogEvent onLog, const platform::Clock* clock)
    : onLog_(std::move(onLog)),
      clock_(clock != nullptr ? clock : &platform::SystemClock::Instance()),
      pnrCreationDateTime_(std::make_unique<TCRSDateDecode>([this] { return GetPNRCreationDateTime(); })) {}

TCRSFile::~TCRSFile() = default;

KESTRIN_PROPERTIES(TCRSFile) {
  p.Enum("CRSType", CRSTypeInfo(), &TCRSFile::GetCRSType);
  p.String("CRSTypeStr", &TCRSFile::GetCRSTypeStr);
  p.String("PNRLocator", &TCRSFile::GetPNRLocator);
  p.Object("PNRCreationDateTime", &TCRSFile::pnrCreationDateTime_);
  p.DateTime("FileModifiedDateTime", &TCRSFile::fileModifiedDateTime_);
  p.String("FileName", &TCRSFile::fileName_);
}

// The flag is set before the calls, so a call made during registration gets the registry as filled
// so far rather than starting again.
const TCRSSectionRegistry& TCRSFile::SectionRegistry() {
  // Filled on first use: the reader's RegisterSections cannot run from this
  // class's constructor.
  if (!sectionsRegistered_) {
    sectionsRegistered_ = true;
    RegisterSections();
    registry_.AddNamedBy(ClassInfo());
  }
  return registry_;
}

void TCRSFile::LoadFromStream(platform::TStream& stream) {
  // Only one load per object; loaded_ is set before reading, so a load that failed cannot be
  // repeated either.
  if (loaded_) throw ECRSException("File already loaded");
  loaded_ = true;
  try {
    // The file keeps its own copy, so the caller's stream may go.
    stream.SetPosition(0);
    if (TCRSFileTypeDeterminer::IsTWPNRStream(stream, true)) {
      // Read while parsed: TWPNR needs no copy of its bytes.
      if (LoadsTWPNRAsDocument()) LoadFromXML(ParseTWPNR(stream.ReadRest()));
      else LoadTWPNR(*this, stream);
    } else {
      std::string text = stream.ReadRest();
      // Both settings are fixed here, before the text is copied, because line-end normalisation
      // and ShortLineEnd depend on them.
      readsLines_ = ReadsLines();
      fieldsKeepToTheirLine_ = readsLines_ && FixedFieldsKeepToTheirLine();
      // Text that already has only CR LF ends is kept as it is; any other text is rewritten to CR
      // LF ends.
      if (readsLines_ && !common::HasOnlyCRLFLineEnds(text)) text = common::WithCRLFLineEnds(text);
      bytes_ = std::make_unique<platform::TMemoryStream>(std::move(text));
      lineCountedTo_ = 0;
      linesCounted_ = 1;
      // Reading must be set up before LoadData, because every Take and Read depends on the text
      // and line-end finder prepared here.
      StartReading();
      LoadData();
      // A text from which nothing of a booking was read is no booking: it
      // fails here instead of loading as an empty one.
      if (const std::string reason = UnreadBookingReason(); !reason.empty()) {
        // The name is quoted when known; otherwise the message says "the file".
        const std::string file = fileName_.empty() ? "the file" : "\"" + fileName_ + "\"";
        throw ECRSNoBooking("No " + GetCRSTypeStr() + " booking was read from " + file + ": " + reason);
      }
    }
  } catch (const platform::EReadError&) {
    // Only read errors become a format error naming the file; any other exception passes out
    // unchanged.
    throw ECRSFileFormat("Invalid CRS File Format - \"" + fileName_ + "\"");
  }
}

// Logs the given message on any failure and rethrows; an empty message logs nothing.
void TCRSFile::LoadSectionCore(TCRSBasicSection& section, std::string_view failMessage) {
  try {
    section.Load();
  } catch (...) {
    if (!failMessage.empty()) Log(kCRSLoadLogLevel, std::string(failMessage));
    throw;
  }
}

// Without a handler, messages are dropped.
void TCRSFile::Log(int level, const std::string& text) const {
  if (onLog_) onLog_(level, text);
}

void TCRSFile::LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const {
  if (onLog_) onLog_(level, FormatText(format, args));
}

// Empty means a booking was read. The reason is given only when no section was read and
// ReadOwnValues reports nothing of the file's own.
std::string TCRSFile::UnreadBookingReason() const {
  if (sectionsRead_ > 0 || ReadOwnValues()) return {};
  return "it holds none of the format's records or elements";
}

std::string TCRSFile::GetCRSTypeStr() const { return std::string(CRSTypeStr(GetCRSType())); }

std::string TCRSFile::AsXML() { return TWPNRText(*this); }

void TCRSFile::LoadFromXML(const platform::XmlDocument& document) { LoadTWPNR(*this, document); }

// A null instance is not loaded, and an object that is not a section always is; a section decides
// for itself.
bool TCRSFile::PrepareXMLLoad(TPersistent* instance, const TTWPNRElement& element) {
  if (instance == nullptr) return false;
  if (auto* section = dynamic_cast<TCRSBasicSection*>(instance)) return section->PrepareXMLLoad(element);
  return true;
}

// The element's "label" attribute, or an empty string when it has none, is passed on to the
// created object.
std::unique_ptr<TPersistent> TCRSFile::CreateObjectOfClass(const TClassInfo& itemClass, const TTWPNRElement& element) {
  return itemClass.Create(*this, element.Attribute("label").value_or(""));
}

std::unique_ptr<TPersistent> TCRSFile::CreateObjectForNode(const TTWPNRElement& element,
                                                           const TClassInfo* listItemClass) {
  std::string type = element.Attribute("type").value_or("");
  // The registry is tried first; a lookup by declared class is only a fallback.
  const TClassInfo* itemClass = SectionRegistry().Find(type);
  // A class the writer wrote is read back even when no declaration names it
  // (a class derived from a list's item class): every declared class of the
  // program is known by name. Only a class of a list's own item class is
  // taken that way, and never for a list of anything.
  if (itemClass == nullptr && listItemClass != nullptr && listItemClass != &TPersistent::StaticClassInfo()) {
    const TClassInfo* declared = TClassInfo::FindDeclared(type);
    if (declared != nullptr && declared->InheritsFrom(*listItemClass)) itemClass = declared;
  }
  const std::string name(element.Name());
  if (itemClass == nullptr)
    throw ECRSXmlLoader("Unregistered class (" + type + ") found in " + name + " while attempting to load");
  std::unique_ptr<TPersistent> item = CreateObjectOfClass(*itemClass, element);
  if (!item) throw ECRSXmlLoader("Unable to create class from node: " + name);
  return item;
}

// A modified time of 0 or less counts as unset, and the clock's current time is used instead; the
// constructor makes that the system clock when none is given.
TDateTime TCRSFile::GetFileDateTime() const {
  return fileModifiedDateTime_ > 0 ? fileModifiedDateTime_ : clock_->Now();
}

// --- reading the booking text -------------------------------------------------

void TCRSFile::StartReading() {
  // Reads restart at the text's beginning, and line ends are found under the current readsLines_
  // setting.
  text_ = bytes_->Bytes();
  pos_ = 0;
  lineEnds_ = TLineEndFinder(text_, readsLines_);
}

void TCRSFile::RaiseNoText() { throw ECRSException("No booking text has been loaded"); }

namespace {

// "a field of 3 characters", "a field of 1 character".
std::string FieldOf(int64_t width) {
  return "a field of " + std::to_string(width) + (width == 1 ? " character" : " characters");
}

// CR and LF are spelled out so messages stay on one line: "\r\n" becomes "CRLF" in quotes.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '\r' ? std::string("CR") : c == '\n' ? std::string("LF") : std::string(1, c);
  return out + "\"";
}

// The text up to its first line end.
std::string_view UpToLineEnd(std::string_view text) {
  // When there is no line end, the whole text comes back.
  std::size_t end = 0;
  while (end < text.size() && !IsLineEndChar(text[end])) ++end;
  return text.substr(0, end);
}

// The conversions of the fixed-width reads: the field trimmed, then its
// integer (0 when empty or no integer), its amount (0 likewise) or its flag
// ("Y", "YES" or "1" in any case).
int IntegerOf(std::string_view field) {
  const std::string_view text = platform::TrimView(field);
  return text.empty() ? 0 : platform::StrToIntDef(text, 0);
}
platform::Currency CurrencyOf(std::string_view field) {
  const std::string_view text = platform::TrimView(field);
  if (text.empty()) return {};
  return platform::TryStrToCurr(text).value_or(platform::Currency{});
}
bool BooleanOf(std::string_view field) {
  const std::string_view text = platform::TrimView(field);
  return platform::SameText(text, "Y") || platform::SameText(text, "YES") || text == "1";
}

// Where the count-th occurrence of terminator ends (occurrences may
// overlap), searching text from `from` up to limit; npos when it does not
// end before limit.
std::size_t CountedEnd(std::string_view text, std::string_view terminator, int count, std::size_t from,
                       std::size_t limit) {
  // Both callers reject an empty terminator first, because back() needs one character. A match
  // counts only when it starts at or after from, and the result is just past it. Example: "AA" in
  // "AAA" with count 2 from 0 finds "AA" ending at 2 and again at 3, so 3 is returned.
  const std::size_t len = terminator.size();
  const char last = terminator.back();
  limit = std::min(limit, text.size());
  std::size_t at = from;
  for (int found = 0; found < count;) {
    // Only where the terminator's last character stands can it end.
    if (at >= limit) return std::string_view::npos;
    const void* hit = std::memchr(text.data() + at, static_cast<unsigned char>(last), limit - at);
    if (hit == nullptr) return std::string_view::npos;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + 1;
    if (at - from >= len && text.compare(at - len, len, terminator) == 0) ++found;
  }
  return at;
}

}  // namespace

// The position moves to at least the text's end, so any read that follows fails too.
void TCRSFile::FailRead() {
  pos_ = std::max(pos_, static_cast<int64_t>(text_.size()));
  throw platform::EReadError();
}

std::string_view TCRSFile::TakeExactly(int count) {
  RequireText();
  // A zero or negative count takes nothing and leaves the position as it is.
  if (count <= 0) return {};
  const auto size = static_cast<int64_t>(text_.size());
  // Checked before anything is taken: a hostile width claims no memory.
  if (pos_ >= size || size - pos_ < count) FailRead();
  const std::string_view taken = text_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(count));
  pos_ += count;
  return taken;
}

char TCRSFile::TakeChar() {
  RequireText();
  if (pos_ >= static_cast<int64_t>(text_.size())) FailRead();
  return text_[static_cast<std::size_t>(pos_++)];
}

// Ends just past the count-th terminator, with the trailing terminators removed from the result.
// In "AB//C" with "/" and count 2, it returns "AB" and leaves the position at 4.
std::string TCRSFile::TakeUntilCount(std::string_view terminator, int count) {
  RequireText();
  if (terminator.empty()) throw std::invalid_argument("ReadUntilCount needs a terminator");
  if (count < 1) throw std::invalid_argument("ReadUntilCount needs a count of 1 or more");
  const std::size_t end = pos_ >= static_cast<int64_t>(text_.size())
                              ? std::string_view::npos
                              : CountedEnd(text_, terminator, count, static_cast<std::size_t>(pos_), text_.size());
  if (end == std::string_view::npos) FailRead();
  return TakeThrough(end, terminator);
}

// Strips every trailing copy, so "X;;" with ";" gives "X"; end must lie at or after the current
// position.
std::string TCRSFile::TakeThrough(std::size_t end, std::string_view terminator) {
  const auto from = static_cast<std::size_t>(pos_);
  std::string_view text = text_.substr(from, end - from);
  // Without the run of terminators it ends with.
  while (text.size() >= terminator.size() && text.ends_with(terminator)) text.remove_suffix(terminator.size());
  pos_ = static_cast<int64_t>(end);
  return std::string(text);
}

std::string TCRSFile::TakeToken(std::string_view delimiters, char& delimiter) {
  RequireText();
  // A lookup table indexed by unsigned char, so characters above 127 index correctly.
  bool isDelimiter[256] = {};
  for (char c : delimiters) isDelimiter[static_cast<unsigned char>(c)] = true;
  const std::size_t size = text_.size();
  auto at = static_cast<std::size_t>(std::min<int64_t>(pos_, static_cast<int64_t>(size)));
  const std::size_t from = at;
  while (at < size && !isDelimiter[static_cast<unsigned char>(text_[at])]) ++at;
  // No delimiter before the end of the text.
  if (at >= size) FailRead();
  delimiter = text_[at];
  pos_ = static_cast<int64_t>(at) + 1;
  // A CR delimiter takes the LF after it.
  if (delimiter == '\r' && at + 1 < size && text_[at + 1] == '\n') ++pos_;
  // The delimiter is consumed but not returned in the token: with " /", "AB/CD" from 0 gives "AB",
  // the delimiter '/' and position 3.
  return std::string(text_.substr(from, at - from));
}

std::string_view TCRSFile::TakeLine() {
  RequireText();
  const std::size_t size = text_.size();
  // At or past the end, an empty line comes back without failing.
  if (pos_ >= static_cast<int64_t>(size)) return {};
  const auto from = static_cast<std::size_t>(pos_);
  const std::size_t end = lineEnds_.Find(from);
  std::size_t next = end;
  // The line end itself is skipped: two characters for CR LF, otherwise one. At the text's end
  // there is nothing to skip.
  if (end < size) next += text_[end] == '\r' && end + 1 < size && text_[end + 1] == '\n' ? 2 : 1;
  pos_ = static_cast<int64_t>(next);
  return text_.substr(from, end - from);
}

// A negative position is searched from 0; -1 means no line end before the text ends.
int64_t TCRSFile::LineEndFrom(int64_t position) {
  const std::size_t found = lineEnds_.Find(static_cast<std::size_t>(std::max<int64_t>(position, 0)));
  return found < text_.size() ? static_cast<int64_t>(found) : -1;
}

// -1 means unbounded. Otherwise it is the nearer of the record end and, while line-bound, the
// current line's end: with a record end of 100 and a line end at 40, fields stop at 40.
int64_t TCRSFile::FieldEnd() {
  int64_t end = recordEnd_;
  if (lineBound_) {
    // The last line ends with the text: a field that runs past it fails as
    // any read beyond the text does.
    const int64_t lineEnd = LineEndFrom(GetPosition());
    if (lineEnd >= 0 && (end < 0 || lineEnd < end)) end = lineEnd;
  }
  return end;
}

// Meeting the record end only marks it as reached. Meeting a line end keeps the first reason
// given, and later ones are ignored until ResetLineCut.
void TCRSFile::MarkEndMet(int64_t end, std::string_view reason) {
  if (recordEnd_ >= 0 && end == recordEnd_) {
    recordEndReached_ = true;
    return;
  }
  if (lineCut_) return;
  lineCut_ = true;
  lineCutReason_ = std::string(reason);
}

// A field fits when position + want reaches no further than the end. At position 38 with the end
// at 40, a want of 3 reaches 41, so the cut is recorded.
bool TCRSFile::FieldEndPassed(int64_t want) {
  const int64_t end = FieldEnd();
  if (end < 0 || GetPosition() + want <= end) return false;
  MarkEndMet(end, "the line ends inside " + FieldOf(want));
  return true;
}

// Once the position is at or past the record end, whole-line reads stop and the end is marked as
// reached.
bool TCRSFile::LinePassesRecordEnd() {
  if (recordEnd_ < 0 || GetPosition() < recordEnd_) return false;
  recordEndReached_ = true;
  return true;
}

std::string TCRSFile::ReadToFieldEnd() {
  const int64_t end = FieldEnd();
  const int64_t at = GetPosition();
  // Also empty when unbounded, since every position is at or past -1.
  if (at >= end) return {};
  // Takes the rest up to the end, then keeps only the part before any line-end character in it.
  return std::string(UpToLineEnd(TakeExactly(static_cast<int>(end - at))));
}

void TCRSFile::SetRecordEnd(int64_t end, TAtRecordEnd at) {
  // Any negative end means there is no record end, and the reached flag starts over for the new
  // record.
  recordEnd_ = end < 0 ? -1 : end;
  recordEndReached_ = false;
  atRecordEnd_ = at;
}

// Changing the bound also forgets any recorded cut.
void TCRSFile::SetLineBound(bool bound) {
  lineBound_ = bound;
  ResetLineCut();
}

void TCRSFile::ResetLineCut() {
  lineCut_ = false;
  lineCutReason_.clear();
}

int64_t TCRSFile::ReadEnd() { return recordEnd_ >= 0 ? recordEnd_ : GetSize(); }

std::string_view TCRSFile::PeekText(int64_t count) {
  const std::string_view text = BookingText();
  const auto at = static_cast<std::size_t>(std::clamp<int64_t>(GetPosition(), 0, static_cast<int64_t>(text.size())));
  // Does not move the position; it is clamped into the text, and a count running past the end
  // gives a shorter view.
  return text.substr(at, static_cast<std::size_t>(std::max<int64_t>(count, 0)));
}

std::string TCRSFile::ReadString(int count) {
  // When PassesFieldEnd holds, only what lies before the field's end is read, possibly fewer than
  // count characters. Otherwise exactly count characters are taken, or the read fails.
  if (PassesFieldEnd(count)) return ReadToFieldEnd();
  return std::string(TakeExactly(count));
}
std::string TCRSFile::ReadTrimmed(int count) { return common::Trim(ReadString(count)); }
char TCRSFile::ReadChar() {
  if (PassesFieldEnd(1)) return ' ';
  return TakeChar();
}

// A field cut short by its end converts as a whole field does.
int TCRSFile::ReadInteger(int count) {
  // A width-5 field cut to "12" by its line end still converts to 12.
  if (PassesFieldEnd(count)) return IntegerOf(ReadToFieldEnd());
  return IntegerOf(TakeExactly(count));
}
bool TCRSFile::ReadBoolean(int count) {
  if (PassesFieldEnd(count)) return BooleanOf(ReadToFieldEnd());
  return BooleanOf(TakeExactly(count));
}
platform::Currency TCRSFile::ReadCurrency(int count) {
  if (PassesFieldEnd(count)) return CurrencyOf(ReadToFieldEnd());
  return CurrencyOf(TakeExactly(count));
}
std::string TCRSFile::ReadUntilCount(std::string_view terminator, int count) {
  const int64_t end = FieldEnd();
  // Only a bounded read with valid arguments is searched here; anything else goes to
  // TakeUntilCount, which throws for a bad terminator or count.
  if (end >= 0 && !terminator.empty() && count >= 1) {
    // Where the terminator is seen for the count-th time, within the record.
    const int64_t at = GetPosition();
    const std::size_t found = at >= end ? std::string_view::npos
                                        : CountedEnd(BookingText(), terminator, count, static_cast<std::size_t>(at),
                                                     static_cast<std::size_t>(end));
    if (found == std::string_view::npos) {
      // With count 2 and "/", the reason reads: fewer than 2 "/" before the end of its line.
      MarkEndMet(end, (count > 1 ? "fewer than " + std::to_string(count) + " " : std::string("no ")) +
                          Quoted(terminator) + " before the end of its line");
      return ReadToFieldEnd();
    }
    return TakeThrough(found, terminator);
  }
  return TakeUntilCount(terminator, count);
}
int64_t TCRSFile::ShortLineEnd(int width) {
  // Asked for every fixed field: the text and position are used directly.
  if (!readsLines_ || lineBound_ || width <= 0 || pos_ >= static_cast<int64_t>(text_.size())) return -1;
  const auto at = static_cast<std::size_t>(pos_);
  // The text's line ends are CR LF: the next CR, which the line end finder
  // keeps for the fields of a line (an LF is a line end only just after its CR).
  std::size_t cr = lineEnds_.Find(at);
  if (cr < text_.size() && text_[cr] == '\n') cr = std::min(text_.find('\r', cr), text_.size());
  // The line must end before width characters. At position 10 with width 8, a CR at 14 qualifies,
  // but a CR at 18 does not.
  if (cr >= text_.size() || cr >= at + static_cast<std::size_t>(width)) return -1;
  // Never beyond the record's end.
  const std::size_t end = recordEnd_ >= 0 ? static_cast<std::size_t>(recordEnd_) : text_.size();
  if (cr >= end) return -1;
  if (fieldsKeepToTheirLine_) return static_cast<int64_t>(cr);
  // Only line ends and blanks up to the next record (or the end of the text).
  const std::size_t more = text_.substr(cr, end - cr).find_first_not_of("\r\n ");
  // Without fieldsKeepToTheirLine_, a short line counts only when nothing but CR, LF and blanks
  // follows it up to the end.
  return more == std::string_view::npos ? static_cast<int64_t>(cr) : -1;
}

std::string TCRSFile::ReadFixed(int width) {
  const int64_t lineEnd = ShortLineEnd(width);
  if (lineEnd < 0) return ReadString(width);
  // The position stops at the CR, and the field is padded with blanks: "AB" then CR LF at width 5
  // gives "AB" followed by three blanks.
  std::string text(PeekText(lineEnd - GetPosition()));
  SetPosition(lineEnd);
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

void TCRSFile::SkipFixed(int width) {
  const int64_t lineEnd = ShortLineEnd(width);
  // A short line moves the position only to its CR, leaving the line end to be read.
  if (lineEnd < 0) Skip(width);
  else SetPosition(lineEnd);
}

std::string TCRSFile::ReadToken() { return ReadTokenOf(common::kDefaultTokenDelimiters); }
std::string TCRSFile::ReadTokenDelim(char& delimiter) {
  if (std::optional<std::string> token = ReadTokenToFieldEnd(common::kDefaultTokenDelimiters, delimiter))
    return *std::move(token);
  return TakeToken(common::kDefaultTokenDelimiters, delimiter);
}
// The bounded attempt comes first; without a bound, or with a delimiter inside it, the token is
// taken the ordinary way.
std::string TCRSFile::ReadTokenOf(std::string_view delimiters) {
  char delimiter = 0;
  if (std::optional<std::string> token = ReadTokenToFieldEnd(delimiters, delimiter)) return *std::move(token);
  return TakeToken(delimiters, delimiter);
}
std::optional<std::string> TCRSFile::ReadTokenToFieldEnd(std::string_view delimiters, char& delimiter) {
  const int64_t end = FieldEnd();
  if (end < 0) return std::nullopt;
  const int64_t at = GetPosition();
  const std::string_view text = BookingText();
  const std::string_view rest =
      at >= end ? std::string_view() : text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
  // A delimiter inside the bound lets the ordinary token read stop at it.
  if (rest.find_first_of(delimiters) != std::string_view::npos) return std::nullopt;
  // While line-bound, a line end among the delimiters ends the token where
  // the line ends; it is left to be read.
  if (lineBound_ && end != recordEnd_ && delimiters.find_first_of("\r\n") != std::string_view::npos) {
    SetPosition(std::max(at, end));
    // The delimiter is the line-end character at the end, or '\n' at the text's end; the position
    // stays on the line end, which is not consumed.
    delimiter = end < static_cast<int64_t>(text.size()) ? text[static_cast<std::size_t>(end)] : '\n';
    return std::string(rest);
  }
  MarkEndMet(end, "none of " + Quoted(delimiters) + " before the end of its line");
  // Reported as '\n' whenever the token runs out at its end without a delimiter.
  delimiter = '\n';
  return ReadToFieldEnd();
}
std::string TCRSFile::ReadLine() {
  // At or past the record end, an empty line comes back and the end is marked as reached.
  if (LinePassesRecordEnd()) return {};
  return std::string(TakeLine());
}
void TCRSFile::SkipLine() {
  if (LinePassesRecordEnd()) return;
  TakeLine();
}
void TCRSFile::SkipLF() {
  if (recordEnd_ >= 0 && GetPosition() >= recordEnd_) return;
  // Only an LF is consumed, and anything else is stepped back over. At the text's end with no
  // record end set, TakeChar's read failure passes out.
  if (TakeChar() != '\n') --pos_;
}
// SetPosition clamps the result, so stepping back never goes before 0.
void TCRSFile::Back(int64_t count) { SetPosition(GetPosition() - count); }
void TCRSFile::Skip(int64_t count) {
  // A skip that would pass the field's end stops at that end and never moves backwards.
  if (PassesFieldEnd(count)) {
    SetPosition(std::max(GetPosition(), FieldEnd()));
    return;
  }
  SetPosition(GetPosition() + count);
}
std::string_view TCRSFile::BookingText() const { return text_; }
int TCRSFile::LineNumberAt(int64_t position) {
  if (!bytes_) return 1;
  const std::string_view text = text_;
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<int64_t>(position, 0)));
  // Counting runs on from the position asked before when it lies ahead of
  // it, so warnings down a long text count its lines once.
  std::size_t from = lineCountedTo_;
  int line = linesCounted_;
  // A position behind the cached one counts again from the start.
  if (end < from) {
    from = 0;
    line = 1;
  }
  // CR LF, a lone LF and a lone CR each end one line.
  for (std::size_t i = from; i < end; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  lineCountedTo_ = end;
  linesCounted_ = line;
  return line;
}

void TCRSFile::SetPosition(int64_t position) {
  RequireText();
  // Negative positions become 0; positions past the text are kept, and the next take there fails.
  pos_ = std::max<int64_t>(position, 0);
}

}  // namespace kestrin::crs
