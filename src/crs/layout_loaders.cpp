#include "crs/layout_loaders.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "text/text_routines.h"
#include "crs/crs_file.h"
#include "encoding/int_list.h"
#include "crs/crs_xml.h"
#include "platform/format.h"

namespace kestrin::crs {
namespace {

enum class Strictness { Lenient, Strict };

std::optional<int64_t> ToInteger(const TPropInfo& prop, std::string_view text) {
  if (prop.kind == TPropKind::Int64) return platform::TryStrToInt64(text);
  if (auto value = platform::TryStrToInt(text)) return *value;
  return std::nullopt;
}

std::optional<bool> ToBoolean(std::string_view text, bool fixedWidth) {
  const std::string upper = common::UpperCase(common::Trim(text));
  if (fixedWidth) return upper == "Y" || upper == "YES" || upper == "1";
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  if (auto number = platform::TryStrToFloat(upper)) return *number != 0;
  return std::nullopt;
}

// Whether a finite value fits the property's type (a single-precision
// number holds less than a double).
bool InRange(const TPropInfo& prop, double value) { return prop.kind != TPropKind::Single || FitsSingle(value); }

// Whether text, which does not convert for prop, is a number beyond the
// range of prop's type rather than no number of its kind.
bool BeyondRange(const TPropInfo& prop, std::string_view text) {
  const std::string trimmed = common::Trim(text);
  switch (prop.kind) {
    case TPropKind::Integer: return platform::TryStrToInt64(trimmed).has_value();
    case TPropKind::Single:
    case TPropKind::Currency: return platform::TryStrToFloat(trimmed).has_value();
    default: return false;
  }
}

// The record as a warning names it: its quoted label, or its class.
std::string RecordNameOf(const TPersistent& object) {
  const auto* section = dynamic_cast<const TCRSSection*>(&object);
  if (section == nullptr || section->SectionLabel().empty()) return object.ClassName() + " record";
  // Appended, not "\"" + label: GCC 12 takes that one-letter literal for an overflow.
  std::string name(1, '"');
  name += section->SectionLabel();
  name += "\" record";
  return name;
}

// The warning of a number beyond its field's range, through the file of the
// section the object is (none for an object of no file).
void WarnBeyondRange(const TPersistent& object, const TPropInfo& prop, std::string_view text, std::string_view readAs) {
  const auto* section = dynamic_cast<const TCRSBasicSection*>(&object);
  if (section == nullptr) return;
  section->File().Warn(RecordNameOf(object) + ": " + prop.name + " \"" + common::Trim(text) +
                       "\" is beyond the range of its field; it is read as " + std::string(readAs));
}

[[noreturn]] void NotConverted(std::string_view text, std::string_view what) {
  throw platform::EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what) + " value");
}

// Sets the value from text; false when the text does not convert (the value untouched).
bool TryAssign(TPersistent& object, const TPropInfo& prop, std::string_view text, bool fixedWidth) {
  switch (prop.kind) {
    case TPropKind::String: prop.SetString(object, text); return true;
    case TPropKind::Integer:
    case TPropKind::Int64:
    case TPropKind::Set: {
      auto value = ToInteger(prop, common::Trim(text));
      if (value) prop.SetOrdinal(object, *value);
      return value.has_value();
    }
    case TPropKind::Boolean: {
      auto value = ToBoolean(text, fixedWidth);
      if (value) prop.SetOrdinal(object, *value ? 1 : 0);
      return value.has_value();
    }
    case TPropKind::Enumeration: {
      auto ordinal = prop.enumInfo->Find(common::Trim(text));
      if (ordinal) prop.SetOrdinal(object, *ordinal);
      return ordinal.has_value();
    }
    case TPropKind::Char: {
      if (text.empty()) return false;
      // A control character TWPNR cannot carry (it leaves them out) reads as
      // a blank, so a booking read back from its TWPNR keeps the same value.
      const auto c = static_cast<unsigned char>(text.front());
      const bool carried = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
      prop.SetOrdinal(object, carried ? c : ' ');
      return true;
    }
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime: {
      auto value = platform::TryStrToFloat(common::Trim(text));
      if (!value || !InRange(prop, *value)) return false;
      prop.SetFloat(object, *value);
      return true;
    }
    case TPropKind::Currency: {
      auto value = platform::TryStrToCurr(common::Trim(text));
      if (value) prop.SetCurrency(object, *value);
      return value.has_value();
    }
    case TPropKind::Object: {
      TPersistent* held = prop.GetObject(object).object;
      // A free-text decoder takes the text as it stands and decodes it.
      if (auto* extended = dynamic_cast<TCRSExtended*>(held)) {
        extended->SetUnformatted(std::string(text));
        extended->Extract();
        return true;
      }
      const TPropInfo* raw = held != nullptr ? held->ClassInfo().FindProperty("RawStr") : nullptr;
      if (raw == nullptr || !raw->IsWritable())
        throw std::logic_error("The object property " + prop.name + " has no RawStr to read a booking text into");
      raw->SetString(*held, text);
      return true;
    }
    case TPropKind::Record: return true;
  }
  return true;
}

std::string_view KindName(TPropKind kind) {
  switch (kind) {
    case TPropKind::Currency: return "currency";
    case TPropKind::Boolean: return "Boolean";
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime: return "floating point";
    default: return "integer";
  }
}

void Assign(TPersistent& object, const TLayoutStep& step, std::string_view text, Strictness strictness) {
  const TPropInfo& prop = *step.property;
  if (!step.source.into.empty()) {
    // A source of one property of the held object; "A.B" names property B
    // of the object that property A of the held object holds.
    const std::size_t dot = step.source.into.find('.');
    const std::string name = step.source.into.substr(0, dot);
    TPersistent* held = prop.kind == TPropKind::Object ? prop.GetObject(object).object : nullptr;
    const TPropInfo* inner = held != nullptr ? held->ClassInfo().FindProperty(name) : nullptr;
    if (inner == nullptr) throw std::logic_error("The object property " + prop.name + " holds no property " + name);
    TLayoutStep innerStep{inner, step.source};
    innerStep.source.into = dot == std::string::npos ? std::string() : step.source.into.substr(dot + 1);
    Assign(*held, innerStep, text, strictness);
    return;
  }
  if (!prop.IsWritable() && prop.kind != TPropKind::Object)
    throw std::logic_error("The property " + prop.name + " has a source but cannot be written");
  const bool fixedWidth = step.source.kind == TSourceKind::Fixed || step.source.kind == TSourceKind::ScanKey ||
                          step.source.kind == TSourceKind::AfterKey;
  const bool blank = common::Trim(text).empty();
  if (prop.kind == TPropKind::Boolean && !step.source.trueText.empty()) {
    prop.SetOrdinal(object, common::Trim(text) == step.source.trueText ? 1 : 0);
    return;
  }
  // An absent or empty flag of a keyed or XML source leaves the value.
  if (blank && !fixedWidth && !step.source.fallback && prop.kind == TPropKind::Boolean) return;
  if (blank && step.source.fallback && prop.kind != TPropKind::Object) {
    TryAssign(object, prop, *step.source.fallback, fixedWidth);
    return;
  }
  if (TryAssign(object, prop, text, fixedWidth)) return;
  // A number beyond its field's range is one that does not convert.
  const bool beyondRange = BeyondRange(prop, text);
  if (step.source.fallback) {
    if (beyondRange) WarnBeyondRange(object, prop, text, *step.source.fallback);
    TryAssign(object, prop, *step.source.fallback, fixedWidth);
    return;
  }
  // Unknown identifiers and empty characters leave the value.
  if (prop.kind == TPropKind::Enumeration || prop.kind == TPropKind::Char) return;
  if (strictness == Strictness::Lenient) {
    if (beyondRange) WarnBeyondRange(object, prop, text, "0");
    TryAssign(object, prop, "0", fixedWidth);
    return;
  }
  NotConverted(text, KindName(prop.kind));
}

// The integers of a Counted step: as many as its count property holds, each
// read before it is kept (a count larger than the text ends in a read error,
// never in a large allocation), then the rest of the line. The numbers are
// those of one line: a count larger than the line holds reads what is there,
// warns and leaves the next line to the next step.
void LoadCountedIntegers(TCRSFile& file, TPersistent& object, const TLayoutStep& step) {
  const TPropInfo* countProp = object.ClassInfo().FindProperty(step.source.name);
  common::TIntList* list = step.property != nullptr ? step.property->GetObject(object).integers : nullptr;
  if (countProp == nullptr || list == nullptr)
    throw std::logic_error("A counted list needs an integer-list property and a count property");
  const int64_t count = countProp->GetOrdinal(object);
  const int64_t lineStart = file.GetPosition();
  const std::string_view text = file.BookingText();
  for (int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(file.GetPosition());
    // The line of the next record: the record is cut short here (and says so).
    if (file.RecordEnd() >= 0 && static_cast<int64_t>(at) >= file.RecordEnd()) break;
    const bool onTheLine =
        at >= text.size() ||
        text.substr(at, static_cast<std::size_t>(step.source.width)).find_first_of("\r\n") == std::string_view::npos;
    if (onTheLine) {
      list->Add(file.ReadInteger(step.source.width));
      continue;
    }
    const auto* section = dynamic_cast<const TCRSSection*>(&object);
    const std::string label = section != nullptr ? section->SectionLabel() : object.ClassInfo().Name();
    file.Warn(label + " record: line " + std::to_string(file.LineNumberAt(lineStart)) + " holds " + std::to_string(i) +
              " of the " + std::to_string(count) + " numbers its " + step.source.name + " gives");
    break;
  }
  file.SkipLine();
}

bool IsRecordSource(TSourceKind kind);
void AssignReadText(TCRSFile& file, TPersistent& object, const TLayoutStep& step, const std::string& text);

bool IsRecordSource(TSourceKind kind) {
  switch (kind) {
    case TSourceKind::Fixed:
    case TSourceKind::Field:
    case TSourceKind::Rest:
    case TSourceKind::UpTo:
    case TSourceKind::Flag:
    case TSourceKind::ScanKey:
    case TSourceKind::AfterKey:
    case TSourceKind::Token: return true;
    default: return false;
  }
}

// The text of one record step at the file's position, moved past it.
std::string ReadRecordText(TCRSFile& file, const TFieldSource& source, std::optional<char> separator) {
  switch (source.kind) {
    case TSourceKind::Fixed: return file.ReadFixed(source.width);
    case TSourceKind::Rest: return file.ReadLine();
    case TSourceKind::UpTo: return file.ReadUntilCount(source.name, 1);
    case TSourceKind::Token: return file.ReadTokenOf(source.name);
    case TSourceKind::Field:
    case TSourceKind::Flag: {
      if (!separator) throw std::logic_error("A delimited field is read by LoadDelimitedLayout");
      if (source.kind == TSourceKind::Field) return file.ReadUntilCount(std::string_view(&*separator, 1), 1);
      const char c = file.ReadChar();
      if (c != *separator) return std::string(1, c);
      file.Back(1);
      return " ";
    }
    default: return {};
  }
}

// Whether a step reads the rest of its line and the line end: where a line
// cut short reads on.
bool EndsLine(const TLayoutStep& step) {
  switch (step.source.kind) {
    case TSourceKind::Rest:
    case TSourceKind::SkipLine:
    case TSourceKind::Counted: return true;
    case TSourceKind::Call: return step.source.toLineEnd;
    default: return false;
  }
}

bool Holds(const TLayoutStep& step, const TPersistent& object) {
  return step.source.when == nullptr || step.source.when(object);
}

// Whether the steps after index read a line after the one index reads on.
bool ReadsOnNextLine(const std::vector<TLayoutStep>& layout, std::size_t index, const TPersistent& object) {
  std::size_t i = index + 1;
  while (i < layout.size() && !(EndsLine(layout[i]) && Holds(layout[i], object))) ++i;
  for (++i; i < layout.size(); ++i)
    if (Holds(layout[i], object)) return true;
  return false;
}

// The warning of a line cut short: the record, its line, what the read missed.
void WarnLineCut(TCRSFile& file, const TPersistent& object, std::string_view recordName, bool readsOn) {
  const std::string name = recordName.empty() ? RecordNameOf(object) : std::string(recordName);
  file.Warn(name + " at line " + std::to_string(file.LineNumberAt(file.GetPosition())) + ": " + file.LineCutReason() +
            (readsOn ? "; the line is read up to there" : "; the record is read up to there"));
}

void RunStep(TCRSFile& file, TPersistent& object, const TLayoutStep& step, std::optional<char> separator) {
  switch (step.source.kind) {
    case TSourceKind::Skip: file.SkipFixed(step.source.width); return;
    case TSourceKind::Call: step.source.action(object); return;
    case TSourceKind::SkipLine: file.SkipLine(); return;
    case TSourceKind::Counted: LoadCountedIntegers(file, object, step); return;
    case TSourceKind::ScanKey:
    case TSourceKind::AfterKey: return;
    default:
      if (!IsRecordSource(step.source.kind)) return;
      AssignReadText(file, object, step, ReadRecordText(file, step.source, separator));
  }
}

void LoadRecordLayout(TCRSFile& file, TPersistent& object, std::optional<char> separator, std::string_view recordName) {
  const std::vector<TLayoutStep>& layout = object.ClassInfo().Layout();
  // A line cut short: its steps are passed over up to the one that ends it.
  bool passingLine = false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const TLayoutStep& step = layout[i];
    if (!Holds(step, object)) continue;
    if (passingLine) {
      if (!EndsLine(step)) continue;
      file.SkipLine();
      passingLine = false;
      continue;
    }
    const bool endMet = file.RecordEndReached();
    RunStep(file, object, step, separator);
    // A record that stops at its end keeps what it read before it.
    if (!endMet && file.RecordEndReached() && file.AtRecordEnd() == TCRSFile::TAtRecordEnd::Stop) return;
    if (!file.LineCut()) continue;
    WarnLineCut(file, object, recordName, ReadsOnNextLine(layout, i, object));
    file.ResetLineCut();
    if (EndsLine(step)) file.SkipLine();
    else passingLine = true;
  }
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Reads the value of the ScanKey step at index and the AfterKey steps after it.
void ReadKeyValue(TCRSFile& file, TPersistent& object, const std::vector<TLayoutStep>& layout, std::size_t index) {
  AssignReadText(file, object, layout[index], file.ReadFixed(layout[index].source.width));
  for (std::size_t next = index + 1; next < layout.size() && layout[next].source.kind == TSourceKind::AfterKey; ++next)
    AssignReadText(file, object, layout[next], file.ReadFixed(layout[next].source.width));
}

bool Wanted(std::string_view key, std::initializer_list<std::string_view> keys) {
  if (keys.size() == 0) return true;
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace

void AssignSourceText(TPersistent& object, const TLayoutStep& step, std::string_view text) {
  Assign(object, step, text, IsRecordSource(step.source.kind) ? Strictness::Lenient : Strictness::Strict);
}

namespace {

// Assigns the text read for a step of a booking text: trimmed unless the
// step keeps blanks, then through the step's conversion.
void AssignReadText(TCRSFile& file, TPersistent& object, const TLayoutStep& step, const std::string& text) {
  const bool keepBlanks = step.source.raw || step.property->kind == TPropKind::Char;
  const std::string trimmed = keepBlanks ? std::string() : std::string(common::Trim(text));
  const std::string_view kept = keepBlanks ? std::string_view(text) : std::string_view(trimmed);
  if (step.source.convert) {
    AssignSourceText(object, step, step.source.convert(file, object, kept));
    return;
  }
  AssignSourceText(object, step, kept);
}

}  // namespace

void LoadFixedLayout(TCRSFile& file, TPersistent& object, std::string_view recordName) {
  LoadRecordLayout(file, object, std::nullopt, recordName);
}

void LoadKeyScan(TCRSFile& file, TPersistent& object, std::initializer_list<std::string_view> keys) {
  const std::vector<TLayoutStep>& layout = object.ClassInfo().Layout();
  std::size_t longest = 0;
  for (const TLayoutStep& step : layout)
    if (step.source.kind == TSourceKind::ScanKey && Wanted(step.source.name, keys))
      longest = std::max(longest, step.source.name.size());
  std::string collected;
  while (file.GetPosition() < file.ReadEnd()) {
    const char c = file.ReadChar();
    if (IsLineEnd(c)) {
      if (c == '\r' && file.GetPosition() < file.ReadEnd()) file.SkipLF();
      return;
    }
    // Longer than every key, the collected text can match none: keep it bounded.
    if (collected.size() >= longest) continue;
    collected += c;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const TFieldSource& source = layout[i].source;
      if (source.kind != TSourceKind::ScanKey || source.name != collected || !Wanted(source.name, keys)) continue;
      ReadKeyValue(file, object, layout, i);
      collected.clear();
      break;
    }
  }
}

bool LoadKeyAt(TCRSFile& file, TPersistent& object, std::string_view key) {
  const std::vector<TLayoutStep>& layout = object.ClassInfo().Layout();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].source.kind != TSourceKind::ScanKey || layout[i].source.name != key) continue;
    if (file.ReadEnd() - file.GetPosition() < static_cast<int64_t>(key.size())) return false;
    if (file.ReadString(static_cast<int>(key.size())) != key) {
      file.Back(static_cast<int64_t>(key.size()));
      return false;
    }
    ReadKeyValue(file, object, layout, i);
    return true;
  }
  throw std::logic_error("The declaration of " + object.ClassName() + " has no key " + std::string(key));
}

void LoadDelimitedLayout(TCRSFile& file, TPersistent& object, char separator, std::string_view recordName) {
  LoadRecordLayout(file, object, separator, recordName);
}

void LoadFixedText(std::string_view text, TPersistent& object) {
  std::size_t at = 0;
  for (const TLayoutStep& step : object.ClassInfo().Layout()) {
    if (step.source.when != nullptr && !step.source.when(object)) continue;
    if (step.source.kind != TSourceKind::Fixed && step.source.kind != TSourceKind::Skip) continue;
    const std::size_t width = static_cast<std::size_t>(std::max(step.source.width, 0));
    const std::string_view piece = text.substr(std::min(at, text.size()), width);
    at += width;
    if (step.source.kind == TSourceKind::Skip) continue;
    if (step.source.convert) throw std::logic_error("A converted field is read from the booking by LoadFixedLayout");
    const bool keepBlanks = step.source.raw || step.property->kind == TPropKind::Char;
    AssignSourceText(object, step, keepBlanks ? std::string(piece) : common::Trim(piece));
  }
}

void LoadKeyedLayout(std::string_view record, TPersistent& object) {
  for (const TLayoutStep& step : object.ClassInfo().Layout()) {
    if (step.source.kind != TSourceKind::Keyed) continue;
    const std::size_t at = record.find(step.source.name);
    if (at == std::string_view::npos) continue;
    std::string_view value = record.substr(at + step.source.name.size());
    if (step.source.width > 0) value = value.substr(0, static_cast<std::size_t>(step.source.width));
    AssignSourceText(object, step, common::Trim(value));
  }
}

namespace {

// Binds the XML section or list held by an object property to node (or none).
void BindHeld(TPersistent& object, const TPropInfo& prop, const platform::XmlNode& node) {
  if (prop.kind == TPropKind::Object) {
    const TObjectRef held = prop.GetObject(object);
    if (auto* section = dynamic_cast<TXMLSection*>(held.object)) {
      section->AssignNode(node);
      return;
    }
    if (auto* list = dynamic_cast<TXMLSectionList*>(held.list)) {
      list->AssignNode(node);
      return;
    }
  }
  throw std::logic_error("The property " + prop.name + " holds no XML section or list to bind");
}

// Assigns an XML text, through the step's conversion when it has one.
void AssignXmlText(TPersistent& object, const TLayoutStep& step, const std::string& text) {
  if (!step.source.convert) {
    AssignSourceText(object, step, text);
    return;
  }
  auto* section = dynamic_cast<TCRSBasicSection*>(&object);
  if (section == nullptr) throw std::logic_error("A converted XML field belongs to a section of a booking file");
  AssignSourceText(object, step, step.source.convert(section->File(), object, text));
}

}  // namespace

void LoadXmlLayout(const platform::XmlNode& element, TPersistent& object) {
  if (!element) return;
  // The element's children and attributes, listed once for all its fields.
  TXmlNodeList children, attributes;
  bool childrenListed = false, attributesListed = false;
  for (const TLayoutStep& step : object.ClassInfo().Layout()) {
    switch (step.source.kind) {
      case TSourceKind::Child:
        if (!childrenListed) {
          children = element.Children();
          childrenListed = true;
        }
        AssignXmlText(object, step, XmlNodeValue(FindXmlNode(children, step.source.name)));
        break;
      case TSourceKind::Element:
        if (!childrenListed) {
          children = element.Children();
          childrenListed = true;
        }
        BindHeld(object, *step.property, FindXmlNode(children, step.source.name));
        break;
      case TSourceKind::Self: BindHeld(object, *step.property, element); break;
      case TSourceKind::Attribute:
        if (!attributesListed) {
          attributes = element.Attributes();
          attributesListed = true;
        }
        AssignXmlText(object, step, XmlNodeValue(FindXmlNode(attributes, step.source.name)));
        break;
      case TSourceKind::Text: AssignXmlText(object, step, XmlNodeValue(element)); break;
      default: break;
    }
  }
}

}  // namespace kestrin::crs
