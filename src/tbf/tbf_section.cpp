/*
 * Implements the TBF value parsers and the property binding declared in tbf_section.h. Every
 * property read goes through its owner's GetElementValue, which looks up the bound element's first
 * matching child on each call, then converts the text with TTBFNodeValue or one of the parsers.
 * Binding starts in TTBFSection::LoadFromNode, which calls Bind on each registered property in
 * declaration order. Child, list and string-list properties pass the owner's element, or a child
 * of it, on to the section they own, so binding recurses down the tree. Writes go through
 * SetElementValue or SetAttribute and need a bound element.
 */
#include "tbf/tbf_section.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::tbf {

namespace {

// Characters from..from+count-1 (1-based), cut at the end of the text.
std::string_view Copy(std::string_view text, std::size_t from, std::size_t count) {
  // from counts from 1, so from 0 or a start past the end gives "", and substr cuts count at the
  // end: from 5 with count 4 on "ABCDEF" gives "EF".
  if (from < 1 || from > text.size()) return {};
  return text.substr(from - 1, count);
}

std::string FormatValue(platform::TDateTime value) {
  // A zero date-time, which the parsers give for an empty text, is listed as "0" rather than
  // formatted.
  if (value == 0) return "0";
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

}  // namespace

// ---- values -------------------------------------------------------------------

int32_t TTBFNodeValue::AsInteger() const { return platform::TryStrToInt(text_).value_or(0); }

platform::Currency TTBFNodeValue::AsCurrency() const {
  return platform::TryStrToCurr(platform::TrimView(text_)).value_or(platform::Currency{});
}

platform::TDateTime ParseTBFDateTime(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() < 8) throw ETBFError(std::string(text) + " is not a valid date");
  const int year = platform::StrToInt(Copy(text, 1, 4));
  const int month = platform::StrToInt(Copy(text, 5, 2));
  const int day = platform::StrToInt(Copy(text, 7, 2));
  int hour = 0, minute = 0, second = 0;
  // A 12-character text takes the hour from characters 9-10 and the minute from 11-12, leaving
  // seconds 0. A 10-character text matches neither length and stays at midnight.
  if (text.size() == 14 || text.size() == 12) {
    hour = platform::StrToInt(Copy(text, 9, 2));
    minute = platform::StrToInt(Copy(text, 11, 2));
    if (text.size() == 14) second = platform::StrToInt(Copy(text, 13, 2));
  }
  return platform::EncodeDateTime(year, month, day, hour, minute, second, 0);
}

platform::TDateTime ParseTBFTime(std::string_view text) {
  if (text.size() < 4) throw ETBFError(std::string(text) + " is not a valid time");
  // Any colon moves the minute start from character 3 to 4: "0930" reads minute characters 3-4,
  // "09:30" characters 4-5.
  const std::size_t shift = text.find(':') != std::string_view::npos ? 1 : 0;
  const int hour = platform::StrToInt(Copy(text, 1, 2));
  const int minute = platform::StrToInt(Copy(text, 3 + shift, 2));
  int second = 0;
  if (text.size() > 5) {
    // HH:MM:SS has its seconds after the second colon.
    const std::size_t at = shift == 1 && Copy(text, 6, 1) == ":" ? 7 : 5 + shift;
    second = platform::StrToInt(Copy(text, at, 2));
  }
  return platform::EncodeTime(hour, minute, second, 0);
}

platform::TDateTime ParseTBFDayMonthYear(std::string_view text) {
  // Only the exact DDMMMYYYY layout is read: day from characters 1-2, month 3-5, year 6-9.
  if (text.size() != 9) return 0;
  static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const int day = platform::StrToInt(Copy(text, 1, 2));
  const int year = platform::StrToInt(Copy(text, 6, 4));
  const std::string_view monthText = Copy(text, 3, 3);
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (platform::SameText(monthText, kMonths[i])) month = static_cast<int>(i) + 1;
  platform::TDateTime value = 0;
  // TryEncodeDate turns an impossible date, such as day 31 with APR, into 0 instead of raising.
  if (month == 0 || !platform::TryEncodeDate(year, month, day, value)) return 0;
  return value;
}

platform::Currency ScaleTBFAmount(platform::Currency amount, int32_t decimals) {
  if (amount.raw == 0) return {};
  if (decimals == 0) return amount;
  if (decimals < 0) {
    // Each step multiplies by 10, so decimals -2 turns raw 15 into 1500. The per-step overflow
    // check raises before a wrapped value can be returned.
    int64_t raw = amount.raw;
    for (int32_t i = 0; i < -decimals; ++i)
      if (__builtin_mul_overflow(raw, int64_t{10}, &raw))
        throw platform::EConvertError("The amount " + platform::CurrToStr(amount) + " scaled by " +
                                      std::to_string(decimals) + " decimals is out of range");
    return platform::Currency::FromRaw(raw);
  }
  // |raw| < 2^63 < 10^19 / 2, so 19 or more decimals always round to 0.
  if (decimals >= 19) return {};
  // Here decimals is 1 to 18, and 10^18 is below 2^63, so the divisor cannot overflow.
  int64_t divisor = 1;
  for (int32_t i = 0; i < decimals; ++i) divisor *= 10;
  // Division truncates toward zero and the remainder has the sign of raw. With decimals 1, raw 25
  // gives quotient 2 and remainder 5, while raw -35 gives -3 and -5.
  int64_t quotient = amount.raw / divisor;
  const int64_t remainder = amount.raw % divisor;
  // Compare twice the remainder with the divisor without overflowing.
  const uint64_t absRemainder = remainder < 0 ? 0 - static_cast<uint64_t>(remainder) : static_cast<uint64_t>(remainder);
  const uint64_t half = static_cast<uint64_t>(divisor) / 2;  // divisor is even
  const bool above = absRemainder > half;
  const bool tie = absRemainder == half;
  // Ties go to the even neighbour. Raw 25 with divisor 10 is a tie with even quotient 2 and stays
  // 2. Raw 35 moves to 4, and raw -35 moves to -4.
  if (above || (tie && (quotient % 2) != 0)) quotient += remainder < 0 ? -1 : 1;
  return platform::Currency::FromRaw(quotient);
}

std::string_view TTBFKindName(TTBFKind kind) {
  switch (kind) {
    case TTBFKind::Text: return "Text";
    case TTBFKind::Attribute: return "Attribute";
    case TTBFKind::Integer: return "Integer";
    case TTBFKind::Currency: return "Currency";
    case TTBFKind::Date: return "Date";
    case TTBFKind::Time: return "Time";
    case TTBFKind::DayMonthYear: return "DayMonthYear";
    case TTBFKind::ScaledAmount: return "ScaledAmount";
    case TTBFKind::Section: return "Section";
    case TTBFKind::List: return "List";
    case TTBFKind::StringList: return "StringList";
    case TTBFKind::Object: return "Object";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// ---- sections -----------------------------------------------------------------

TTBFProperty::TTBFProperty(TTBFSection* owner, const char* name, const char* element, TTBFKind kind)
    : owner_(owner), name_(name), element_(element), kind_(kind) {
  // Properties are members constructed after the TTBFSection base, so the vector already exists
  // and its order is member declaration order. The stored pointers stay valid because sections
  // cannot be copied.
  owner->properties_.push_back(this);
}

KESTRIN_PROPERTIES(TTBFSection) {}

void TTBFSection::LoadFromNode() {
  // Every property gets the same element. Value properties keep the default Bind, which does
  // nothing, while owned sections and lists rebind.
  for (TTBFProperty* property : properties_) property->Bind(Node());
}

TTBFNodeValue TTBFSection::GetElementValue(std::string_view name) const {
  // An unbound section reads "" for every element instead of raising.
  if (!HasNode()) return TTBFNodeValue(std::string());
  return TTBFNodeValue(crs::XmlNodeValue(Node().FirstChild(name)));
}

void TTBFSection::SetElementValue(std::string_view name, std::string_view text) {
  if (!HasNode())
    throw ETBFError("Cannot set " + std::string(name) + " of " + ClassName() + ": it is bound to no element");
  platform::XmlNode child = Node().FirstChild(name);
  // An absent child is appended, so a write can create the element.
  if (!child) child = platform::XmlNode(Node()).AddChild(name);
  // Texts are stored as UTF-8 in the document and handed out as Latin-1, as TTBFAttribute's read
  // does.
  child.SetText(platform::Latin1ToUtf8(text));
}

const TTBFProperty* TTBFSection::FindProperty(std::string_view name) const {
  for (const TTBFProperty* property : properties_)
    if (name == property->Name()) return property;
  return nullptr;
}

// ---- properties -----------------------------------------------------------------

std::string TTBFText::operator()() const { return Owner().GetElementValue(Element()).AsString(); }

void TTBFText::Set(std::string_view value) const { Owner().SetElementValue(Element(), value); }

std::string TTBFReadOnlyText::operator()() const { return Owner().GetElementValue(Element()).AsString(); }

std::string TTBFAttribute::operator()() const {
  if (!Owner().HasNode()) return {};
  return platform::Utf8ToLatin1(Owner().Node().Attribute(Element()).value_or(std::string()));
}

void TTBFAttribute::Set(std::string_view value) const {
  if (!Owner().HasNode())
    throw ETBFError("Cannot set " + std::string(Element()) + " of " + Owner().ClassName() +
                    ": it is bound to no element");
  platform::XmlNode(Owner().Node()).SetAttribute(Element(), platform::Latin1ToUtf8(value));
}

int32_t TTBFInteger::operator()() const { return Owner().GetElementValue(Element()).AsInteger(); }

void TTBFInteger::Set(int32_t value) const { Owner().SetElementValue(Element(), std::to_string(value)); }

std::string TTBFInteger::ValueText() const { return std::to_string((*this)()); }

platform::Currency TTBFCurrency::operator()() const { return Owner().GetElementValue(Element()).AsCurrency(); }

std::string TTBFCurrency::ValueText() const { return platform::CurrToStr((*this)()); }

platform::TDateTime TTBFDateTimeProperty::operator()() const {
  const TTBFNodeValue value = Owner().GetElementValue(Element());
  switch (Kind()) {
    case TTBFKind::Time:
      // No time is no time of day, as no date is no date.
      if (value.AsString().empty()) return 0;
      return ParseTBFTime(value.AsString());
    // The DayMonthYear parser already gives 0 for a wrong length, including an empty text.
    case TTBFKind::DayMonthYear: return ParseTBFDayMonthYear(value.AsString());
    // Date, and any other kind, goes to ParseTBFDateTime, which gives 0 for an empty text.
    default: return ParseTBFDateTime(value.AsString());
  }
}

std::string TTBFDateTimeProperty::ValueText() const { return FormatValue((*this)()); }

platform::Currency TTBFScaledAmount::operator()() const {
  // Both elements are read on every call. A missing decimals element reads 0, which leaves the
  // amount as it is.
  return ScaleTBFAmount(Owner().GetElementValue(Element()).AsCurrency(),
                        Owner().GetElementValue(decimals_).AsInteger());
}

std::string TTBFScaledAmount::ValueText() const { return platform::CurrToStr((*this)()); }

// ---- lists ------------------------------------------------------------------------

TTBFChildBase::TTBFChildBase(TTBFSection* owner, const char* name, const char* element,
                             std::unique_ptr<TTBFSection> section)
    : TTBFProperty(owner, name, element ? element : name, TTBFKind::Section), section_(std::move(section)) {}

TTBFChildBase::~TTBFChildBase() = default;

std::string TTBFChildBase::ValueText() const { return section_->HasValue() ? "bound" : "unbound"; }

void TTBFChildBase::Bind(const platform::XmlNode& ownerElement) {
  // With no owner element the child is bound to a null node, so its own children are unbound in
  // turn.
  section_->AssignNode(ownerElement ? ownerElement.FirstChild(Element()) : platform::XmlNode());
}

std::vector<TTBFSection*> TTBFChildBase::Sections() const { return {section_.get()}; }

TTBFListBase::TTBFListBase(TTBFSection* owner, const char* name, const char* itemElement, const char* holderElement,
                           std::unique_ptr<TTBFSectionList> list)
    : TTBFProperty(owner, name, itemElement, TTBFKind::List), holder_(holderElement), list_(std::move(list)) {}

TTBFListBase::~TTBFListBase() = default;

std::string TTBFListBase::ValueText() const { return std::to_string(list_->Count()); }

void TTBFListBase::Bind(const platform::XmlNode& ownerElement) {
  // Without a holder, items are looked for directly among the owner element's children.
  if (holder_ == nullptr) list_->AssignNode(ownerElement);
  else list_->AssignNode(ownerElement ? ownerElement.FirstChild(holder_) : platform::XmlNode());
}

std::vector<TTBFSection*> TTBFListBase::Sections() const {
  std::vector<TTBFSection*> items;
  // The pointers refer to items owned by the list.
  for (int i = 0; i < list_->Count(); ++i) items.push_back(&static_cast<TTBFSection&>(list_->ItemAt(i)));
  return items;
}

void TTBFSectionList::LoadFromNode() {
  platform::XmlNode parent = Node();
  if (!parent) return;
  const std::string container = GetContainerName();
  if (!container.empty()) {
    parent = parent.FirstChild(container);
    if (!parent) return;
  }
  for (const platform::XmlNode& child : parent.Children()) {
    // Text and comment nodes are skipped, and the name compare ignores letter case.
    if (!child.IsElement() || !platform::SameText(child.Name(), itemName_)) continue;
    std::unique_ptr<TTBFSection> item = CreateItem();
    // The reference is taken before the move, because item is empty once Add has taken ownership.
    TTBFSection& added = *item;
    Add(std::move(item));
    // Binding after Add means the item's own properties bind while the list already owns it.
    added.AssignNode(child);
  }
}

KESTRIN_PROPERTIES(TTBFStringListSection) {}

void TTBFStringListSection::LoadFromNode() {
  // Clearing first means each binding starts from an empty list of texts.
  Items().clear();
  crs::TXMLSectionStringList::LoadFromNode();
}

// The string list is created with the owner's file. The default container "" reads the items
// directly from the owner's element.
TTBFStrings::TTBFStrings(TTBFSection* owner, const char* name, const char* itemElement, const char* containerElement)
    : TTBFProperty(owner, name, itemElement, TTBFKind::StringList),
      list_(std::make_unique<TTBFStringListSection>(owner->File(), itemElement, containerElement)) {}

}  // namespace kestrin::tbf
