/*
 * Gives each typed work-item field its text conversion and its stream format, and adds the special
 * rules of strings, date-times, blobs and currency. Each field's ReadValue must read exactly what
 * its WriteValue writes, in the same order: integers and strings write the value and then the old
 * value, while the other kinds write the value only. SetValue goes through null and change
 * marking. SetAsText and ReadValue set the value directly and leave IsNull and Modified as they
 * are. CreateWorkItemField maps a field kind to its concrete class.
 */
#include "workitems/work_item_fields.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::workitems {

namespace {

// Folds only ASCII a-z to upper case; all other bytes must match exactly. So "true" equals "TRUE".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
    if (ca != cb) return false;
  }
  return true;
}

// Reads up to `count` digits at pos as a number; nullopt when there are none.
std::optional<int> ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits) {
  // At most maxDigits digits are taken, so parsing "123" with a limit of 2 gives 12 and leaves pos
  // on the '3'. That '3' then fails the caller's separator or end check. Four digits cannot
  // overflow an int.
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

// "hh:nn[:ss]" from pos to the end.
bool ParseTime(std::string_view text, std::size_t pos, platform::TDateTime& out) {
  // "9:05" gives h = 9, n = 5, s = 0. Range checks such as rejecting 25 hours are left to
  // TryEncodeTime.
  auto h = ReadNumber(text, pos, 2);
  if (!h || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  auto n = ReadNumber(text, pos, 2);
  if (!n) return false;
  int s = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    auto sv = ReadNumber(text, pos, 2);
    if (!sv) return false;
    s = *sv;
  }
  // Trailing text is refused, so "10:30 pm" fails.
  if (pos != text.size()) return false;
  return platform::TryEncodeTime(*h, *n, s, 0, out);
}

// The invariant date-time text "dd/mm/yyyy[ hh:nn[:ss]]" or a time alone.
std::optional<platform::TDateTime> ParseDateTime(std::string_view text) {
  // Trimming first lets leading and trailing spaces through.
  std::string trimmed(platform::TrimView(text));
  std::string_view t = trimmed;
  std::size_t pos = 0;
  platform::TDateTime time = 0;
  // Text without a '/' can only be a time alone, which becomes a pure time value with a day part
  // of 0.
  if (t.find('/') == std::string_view::npos) {
    if (ParseTime(t, 0, time)) return time;
    return std::nullopt;
  }
  // The day comes first, then the month, then a year of up to 4 digits, and single-digit days and
  // months are allowed. TryEncodeDate rejects impossible combinations.
  auto d = ReadNumber(t, pos, 2);
  if (!d || pos >= t.size() || t[pos] != '/') return std::nullopt;
  ++pos;
  auto m = ReadNumber(t, pos, 2);
  if (!m || pos >= t.size() || t[pos] != '/') return std::nullopt;
  ++pos;
  auto y = ReadNumber(t, pos, 4);
  if (!y) return std::nullopt;
  platform::TDateTime date = 0;
  if (!platform::TryEncodeDate(*y, *m, *d, date)) return std::nullopt;
  if (pos == t.size()) return date;
  // At least one space must separate the date from the time; any further spaces are skipped.
  if (t[pos] != ' ') return std::nullopt;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  if (!ParseTime(t, pos, time)) return std::nullopt;
  // For a negative date the time is subtracted. The day stays the integer part and the time
  // becomes the size of the fraction, so a date of -5 with 06:00 gives -5.25.
  return date >= 0 ? date + time : date - time;
}

}  // namespace

// ---- integers --------------------------------------------------------------

std::string TWorkItemIntegerField::GetAsText() const { return platform::IntToStr(value_); }

void TWorkItemIntegerField::SetAsText(std::string_view text) { value_ = platform::StrToInt(text); }

void TWorkItemIntegerField::ReadValue(common::ThvStreamInt& reader) {
  value_ = reader.ReadInteger();
  old_ = reader.ReadInteger();
}

void TWorkItemIntegerField::WriteValue(common::ThvStreamInt& writer) const {
  writer.WriteInteger(value_);
  writer.WriteInteger(old_);
}

std::string TWorkItemSmallIntField::GetAsText() const { return platform::IntToStr(value_); }

void TWorkItemSmallIntField::SetAsText(std::string_view text) {
  // -32768 to 32767 pass. "40000" throws instead of being stored as a wrapped number.
  int32_t v = platform::StrToInt(text);
  // Out of the 16-bit range would wrap to another number: refuse it instead.
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
  value_ = static_cast<int16_t>(v);
}

void TWorkItemSmallIntField::ReadValue(common::ThvStreamInt& reader) {
  // Words are read unsigned and reinterpreted, so 65535 reads back as -1.
  value_ = static_cast<int16_t>(reader.ReadWord());
  old_ = static_cast<int16_t>(reader.ReadWord());
}

void TWorkItemSmallIntField::WriteValue(common::ThvStreamInt& writer) const {
  writer.WriteWord(static_cast<uint16_t>(value_));
  writer.WriteWord(static_cast<uint16_t>(old_));
}

// ---- strings ---------------------------------------------------------------

void TWorkItemStringBaseField::SetValue(std::string_view text) {
  // The compare uses the text before trimming.
  if (text == value_ && !isNull_) return;
  value_ = trim_ ? std::string(platform::TrimView(text)) : std::string(text);
  if (!value_.empty() || !emptyIsNull_) {
    isNull_ = false;
    MarkChanged();
  } else {
    // An empty value with EmptyIsNull on goes through SetIsNull rather than only setting the flag.
    SetIsNull(true);
  }
}

void TWorkItemStringBaseField::StoreValue(std::string_view text) {
  value_ = trim_ ? std::string(platform::TrimView(text)) : std::string(text);
  old_ = std::string(text);
}

void TWorkItemStringBaseField::SetTrim(bool value) {
  if (value == trim_) return;
  trim_ = value;
  if (trim_) {
    std::string trimmed(platform::TrimView(value_));
    // Turning Trim on trims the current value through SetValue, so "  " becomes "" and then null
    // while EmptyIsNull is on. Turning it off leaves the value as it is.
    if (trimmed != value_) SetValue(trimmed);
  }
}

void TWorkItemStringBaseField::SetEmptyIsNull(bool value) {
  if (value == emptyIsNull_) return;
  emptyIsNull_ = value;
  // Turning EmptyIsNull on makes an empty value null at once; turning it off changes nothing.
  if (emptyIsNull_ && value_.empty()) SetIsNull(true);
}

void TWorkItemStringBaseField::SetAsText(std::string_view text) {
  // Unlike SetValue, this leaves IsNull, Modified and the old value alone.
  value_ = trim_ ? std::string(platform::TrimView(text)) : std::string(text);
}

void TWorkItemStringBaseField::ReadValue(common::ThvStreamInt& reader) {
  value_ = reader.ReadString();
  old_ = reader.ReadString();
}

void TWorkItemStringBaseField::WriteValue(common::ThvStreamInt& writer) const {
  writer.WriteString(value_);
  writer.WriteString(old_);
}

bool TWorkItemStringBaseField::IsEqual(const TWorkItemField& other) const {
  // A dynamic_cast accepts any string class. The typed fields use typeid, which accepts only the
  // same class.
  auto* s = dynamic_cast<const TWorkItemStringBaseField*>(&other);
  return s != nullptr && s->value_ == value_;
}

void TWorkItemStringBaseField::Initialize() {
  TWorkItemField::Initialize();
  // The base Initialize runs first, then both string flags are switched back on.
  trim_ = true;
  emptyIsNull_ = true;
}

// A field without an owner is never masked.
bool TWorkItemMaskedStringField::IsMasked() const { return owner_ != nullptr && owner_->IsFieldMasked(*this); }

void TWorkItemMaskedCreditCardStringField::StoreValue(std::string_view text) {
  // "123456" is stored as "**3456". Text of 4 or fewer characters, and any text while unmasked, is
  // stored unchanged.
  if (IsMasked() && text.size() > 4) {
    std::string masked(text.size() - 4, '*');
    masked += text.substr(text.size() - 4);
    TWorkItemMaskedStringField::StoreValue(masked);
  } else {
    TWorkItemMaskedStringField::StoreValue(text);
  }
}

// ---- Boolean ---------------------------------------------------------------

void TWorkItemBooleanField::SetAsText(std::string_view text) {
  std::string t(platform::TrimView(text));
  // After trimming, "true" in any case is accepted. A number also works: "0" is false and "2.5" is
  // true. Text such as "yes" throws.
  if (EqualsNoCase(t, "True")) {
    value_ = true;
  } else if (EqualsNoCase(t, "False")) {
    value_ = false;
  } else if (auto n = platform::TryStrToFloat(t)) {
    value_ = *n != 0;
  } else {
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid boolean value");
  }
}

// Any non-zero byte reads as true.
void TWorkItemBooleanField::ReadValue(common::ThvStreamInt& reader) { value_ = reader.ReadByte() != 0; }

void TWorkItemBooleanField::WriteValue(common::ThvStreamInt& writer) const { writer.WriteByte(value_ ? 1 : 0); }

// ---- date-time -------------------------------------------------------------

void TWorkItemDateTimeField::SetValue(platform::TDateTime v) {
  // A null-making value leaves value_ untouched and only sets the null flag.
  if (std::isnan(v) || v < 0 || (v == 0 && zeroIsNull_)) {
    SetIsNull(true);
    return;
  }
  // ApplyDefault calls this SetValue through Derived, so defaults also pass these null rules.
  TWorkItemValueField::SetValue(v);
}

std::string TWorkItemDateTimeField::GetAsText() const {
  // A null field and the value 0 both give "".
  if (isNull_ || value_ == 0) return {};
  return platform::FormatDateTime("c", value_);
}

void TWorkItemDateTimeField::SetAsText(std::string_view text) {
  auto v = ParseDateTime(text);
  if (!v) throw platform::EConvertError("'" + std::string(text) + "' is not a valid date and time");
  // Stored directly, without SetValue's null rules or change marking.
  value_ = *v;
}

void TWorkItemDateTimeField::ReadValue(common::ThvStreamInt& reader) { value_ = reader.ReadDouble(); }

void TWorkItemDateTimeField::WriteValue(common::ThvStreamInt& writer) const { writer.WriteDouble(value_); }

void TWorkItemDateTimeField::Initialize() {
  TWorkItemField::Initialize();
  // Initialize turns ZeroIsNull back on after the base reset.
  zeroIsNull_ = true;
}

// ---- blobs -----------------------------------------------------------------

std::string TWorkItemBlobField::Bytes() const { return value_ ? value_->Bytes() : std::string(); }

void TWorkItemBlobField::SetValue(platform::TStream& source) {
  // The stream is created on first use and emptied before the copy. The field's position is
  // rewound so readers of Value start at byte 0.
  if (!value_) value_ = std::make_unique<platform::TMemoryStream>();
  value_->Clear();
  value_->CopyFrom(source, 0);
  value_->SetPosition(0);
  isNull_ = false;
  MarkChanged();
}

void TWorkItemBlobField::SetValue(std::string_view bytes) {
  // The bytes are wrapped in a temporary stream so both overloads share one copy path.
  platform::TMemoryStream source{std::string(bytes)};
  SetValue(source);
}

void TWorkItemBlobField::SaveState() {
  TWorkItemField::SaveState();
  // A separate copy of the bytes, so later changes to value_ do not reach the saved state. No
  // stream saves as none.
  saved_ = value_ ? std::make_unique<platform::TMemoryStream>(value_->Bytes()) : nullptr;
}

void TWorkItemBlobField::RestoreState() {
  TWorkItemField::RestoreState();
  // A fresh copy is made, so the same saved state can be restored more than once.
  value_ = saved_ ? std::make_unique<platform::TMemoryStream>(saved_->Bytes()) : nullptr;
}

void TWorkItemBlobField::SetAsText(std::string_view text) {
  // Replaces the stream outright, leaving IsNull and Modified as they are.
  value_ = std::make_unique<platform::TMemoryStream>(std::string(text));
}

void TWorkItemBlobField::ReadValue(common::ThvStreamInt& reader) {
  // Each read gets a new stream, left at position 0.
  value_ = std::make_unique<platform::TMemoryStream>();
  reader.ReadStream(*value_);
  value_->SetPosition(0);
}

void TWorkItemBlobField::WriteValue(common::ThvStreamInt& writer) const {
  // WriteStream is given nullptr when there is no value. The rewind leaves Value at byte 0 for
  // later readers.
  writer.WriteStream(value_.get());
  if (value_) value_->SetPosition(0);
}

void TWorkItemBlobField::Assign(const TWorkItemField& source) {
  TWorkItemField::Assign(source);
  // typeid must match exactly, so a TWorkItemEncryptedBlobField source copies only the base
  // field's state into a TWorkItemBlobField.
  if (typeid(source) != typeid(*this)) return;
  const auto& blob = static_cast<const TWorkItemBlobField&>(source);
  value_ = blob.value_ ? std::make_unique<platform::TMemoryStream>(blob.value_->Bytes()) : nullptr;
  saved_ = blob.saved_ ? std::make_unique<platform::TMemoryStream>(blob.saved_->Bytes()) : nullptr;
}

// ---- currency and float ----------------------------------------------------

std::string TWorkItemCurrencyField::GetAsText() const { return platform::CurrToStr(value_); }

void TWorkItemCurrencyField::SetAsText(std::string_view text) {
  auto n = platform::TryStrToFloat(text);
  // "12.5" gives 125000. Text that is not a number gives 0.
  double scaled = n ? *n * 10000.0 : 0.0;
  // Beyond the 64-bit range (or not finite) is no amount at all.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) scaled = 0;
  // nearbyint rounds in the current floating-point rounding mode, so "1.23456" becomes 12345.6 and
  // then 12346.
  value_ = platform::Currency::FromRaw(static_cast<int64_t>(std::nearbyint(scaled)));
}

void TWorkItemCurrencyField::ReadValue(common::ThvStreamInt& reader) {
  // The stream carries the scaled integer as is, so 12.5 travels as 125000.
  value_ = platform::Currency::FromRaw(reader.ReadInt64());
}

void TWorkItemCurrencyField::WriteValue(common::ThvStreamInt& writer) const { writer.WriteInt64(value_.raw); }

std::string TWorkItemFloatField::GetAsText() const { return platform::FloatToStr(value_); }

// Unlike SetAsText on currency, text that is not a number throws here.
void TWorkItemFloatField::SetAsText(std::string_view text) { value_ = platform::StrToFloat(text); }

void TWorkItemFloatField::ReadValue(common::ThvStreamInt& reader) { value_ = reader.ReadDouble(); }

void TWorkItemFloatField::WriteValue(common::ThvStreamInt& writer) const { writer.WriteDouble(value_); }

// ---- factory ---------------------------------------------------------------

std::unique_ptr<TWorkItemField> CreateWorkItemField(TWorkItemFieldKind kind, TWorkItem* owner, std::string name,
                                                    bool prime, bool selectMark, bool applyAlways) {
  // Each case passes the same five arguments to its class. The encrypted blob gets no key here.
  switch (kind) {
    case TWorkItemFieldKind::Integer:
      return std::make_unique<TWorkItemIntegerField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::SmallInt:
      return std::make_unique<TWorkItemSmallIntField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::String:
      return std::make_unique<TWorkItemStringField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::XML:
      return std::make_unique<TWorkItemXMLField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::CryptString:
      return std::make_unique<TWorkItemCryptStringField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::MaskedString:
      return std::make_unique<TWorkItemMaskedStringField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::MaskedCreditCardString:
      return std::make_unique<TWorkItemMaskedCreditCardStringField>(owner, std::move(name), prime, selectMark,
                                                                    applyAlways);
    case TWorkItemFieldKind::Boolean:
      return std::make_unique<TWorkItemBooleanField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::DateTime:
      return std::make_unique<TWorkItemDateTimeField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::Blob:
      return std::make_unique<TWorkItemBlobField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::EncryptedBlob:
      return std::make_unique<TWorkItemEncryptedBlobField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::Currency:
      return std::make_unique<TWorkItemCurrencyField>(owner, std::move(name), prime, selectMark, applyAlways);
    case TWorkItemFieldKind::Float:
      return std::make_unique<TWorkItemFloatField>(owner, std::move(name), prime, selectMark, applyAlways);
  }
  // Reached only by a kind value outside the listed enumerators.
  throw EWorkItemError("unknown work item field kind");
}

}  // namespace kestrin::workitems
