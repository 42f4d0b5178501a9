#include "crs/twpnr.h"

#include <cmath>
#include <stdexcept>

#include "encoding/int_list.h"
#include "crs/crs_file.h"
#include "platform/format.h"

namespace kestrin::crs {

namespace {

constexpr std::string_view kCRLF = "\r\n";

enum class EscapeFor { Text, Attribute };

// Text escaped for XML: the four special characters as entities, CR as a
// character reference (a parser would turn a raw CR into LF), and the control
// characters XML 1.0 forbids (a never-set character is #0) left out. In an
// attribute, tab and LF are references too, since a parser turns them into
// blanks there. Other bytes pass unchanged.
void AppendEscaped(std::string& out, std::string_view text, EscapeFor where = EscapeFor::Text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '\t':
      case '\n':
        if (where == EscapeFor::Attribute)
          out += c == '\t' ? "&#9;" : "&#10;";
        else
          out += c;
        break;
      default:
        if (u < 0x20) break;
        out += c;
    }
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void AppendElement(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
}

void AppendItem(std::string& out, TPersistent& item, const std::string* label) {
  const std::string& name = item.ClassName();
  out += '<';
  out += name;
  out += " type=\"";
  out += name;
  out += '"';
  if (label != nullptr) {
    out += " label=\"";
    AppendEscaped(out, *label, EscapeFor::Attribute);
    out += '"';
  }
  out += '>';
  out += PropertiesToXML(item);
  out += "</";
  out += name;
  out += '>';
}

std::string ObjectValue(const TObjectRef& ref) {
  std::string out;
  if (ref.object != nullptr) {
    out = PropertiesToXML(*ref.object);
    if (auto* collection = dynamic_cast<TPersistentCollection*>(ref.object)) {
      for (int i = 0; i < collection->ItemCount(); ++i) AppendItem(out, collection->ItemAt(i), nullptr);
    }
  } else if (ref.strings != nullptr) {
    for (const std::string& line : *ref.strings) AppendElement(out, "String", Escaped(line));
  } else if (ref.integers != nullptr) {
    for (int i = 0; i < ref.integers->Count(); ++i)
      AppendElement(out, "Integer", platform::IntToStr(ref.integers->Items(i)));
  } else if (ref.list != nullptr) {
    static const std::string kNoLabel;
    for (int i = 0; i < ref.list->Count(); ++i) {
      TPersistent& item = ref.list->ItemAt(i);
      auto* section = dynamic_cast<TCRSSection*>(&item);
      AppendItem(out, item, section != nullptr ? &section->SectionLabel() : &kNoLabel);
    }
  }
  return out;
}

std::string PropertyValue(TPersistent& instance, const TPropInfo& prop) {
  switch (prop.kind) {
    case TPropKind::Integer:
    case TPropKind::Int64:
      return platform::IntToStr(prop.getOrdinal(instance));
    case TPropKind::Enumeration:
    case TPropKind::Boolean:
      return std::string(prop.enumInfo->Identifier(prop.getOrdinal(instance)));
    case TPropKind::Char:
      return Escaped(std::string(1, static_cast<char>(prop.getOrdinal(instance))));
    case TPropKind::Set:
      return {};
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime:
      return platform::FloatToStr(prop.getFloat(instance));
    case TPropKind::Currency:
      return platform::FloatToStr(prop.getCurrency(instance).ToDouble());
    case TPropKind::String:
      return Escaped(prop.getString(instance));
    case TPropKind::Record:
      return "Record!!";
    case TPropKind::Object:
      return ObjectValue(prop.getObject(instance));
  }
  return {};
}

// The text of an element that should hold a value.
std::string ElementText(const platform::XmlNode& node) {
  if (!node.ChildElements().empty()) throw platform::EXmlError("Element does not contain a single text node");
  return platform::Utf8ToLatin1(node.Text());
}

void LoadObject(TCRSFile& file, const TObjectRef& ref, const platform::XmlNode& element) {
  if (ref.object != nullptr) {
    LoadPropertiesFromXML(file, *ref.object, element);
    if (auto* collection = dynamic_cast<TPersistentCollection*>(ref.object)) {
      // Only elements with a "type" attribute are items; the others are the
      // collection's own properties.
      for (const platform::XmlNode& child : element.ChildElements()) {
        if (!child.Attribute("type")) continue;
        LoadPropertiesFromXML(file, collection->AddNewItem(), child);
      }
    }
    if (auto* extended = dynamic_cast<TCRSExtended*>(ref.object)) extended->Extract();
  } else if (ref.strings != nullptr) {
    for (const platform::XmlNode& child : element.ChildElements()) {
      std::string text = ElementText(child);
      if (!text.empty()) ref.strings->push_back(std::move(text));
    }
  } else if (ref.integers != nullptr) {
    for (const platform::XmlNode& child : element.ChildElements()) {
      if (auto value = platform::TryStrToInt(ElementText(child))) ref.integers->Add(*value);
    }
  } else if (ref.list != nullptr) {
    for (const platform::XmlNode& child : element.ChildElements()) {
      std::unique_ptr<TPersistent> item = file.CreateObjectForNode(child);
      LoadPropertiesFromXML(file, *item, child);
      if (!item->InheritsFrom(ref.list->ItemClass()))
        throw ECRSXmlLoader("Class (" + item->ClassName() + ") found in " + child.Name() + " is not a " +
                            ref.list->ItemClass().Name());
      ref.list->AppendItem(std::move(item));
    }
  }
}

void LoadProperty(TCRSFile& file, TPersistent& instance, const TPropInfo& prop, const platform::XmlNode& element) {
  if (prop.kind == TPropKind::Record) return;
  if (prop.kind == TPropKind::Object) {
    LoadObject(file, prop.getObject(instance), element);
    return;
  }
  if (!prop.IsWritable()) return;
  std::string text = ElementText(element);
  if (text.empty()) return;
  switch (prop.kind) {
    case TPropKind::Integer:
    case TPropKind::Set:
      prop.setOrdinal(instance, platform::StrToInt(text));
      break;
    case TPropKind::Int64:
      prop.setOrdinal(instance, platform::StrToInt64(text));
      break;
    case TPropKind::Char:
      // Version 1 documents hold characters as their decimal codes.
      prop.setOrdinal(instance, file.XmlVersion() == 1 ? platform::StrToInt(text) & 0xFF
                                                       : static_cast<unsigned char>(text[0]));
      break;
    case TPropKind::Enumeration:
    case TPropKind::Boolean:
      // An identifier of no value leaves the property as it is.
      if (auto ordinal = prop.enumInfo->Find(text)) prop.setOrdinal(instance, *ordinal);
      break;
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime:
      prop.setFloat(instance, platform::StrToFloat(text));
      break;
    case TPropKind::Currency: {
      double value = platform::StrToFloat(text);
      if (!(std::fabs(value) <= 922337203685477.0))
        throw platform::EConvertError("'" + text + "' is not a valid currency value");
      prop.setCurrency(instance, platform::Currency::FromDouble(value));
      break;
    }
    case TPropKind::String:
      prop.setString(instance, text);
      break;
    case TPropKind::Record:
    case TPropKind::Object:
      break;
  }
}

}  // namespace

std::string PropertiesToXML(TPersistent& instance) {
  std::string out;
  for (const TPropInfo* prop : instance.ClassInfo().Properties()) {
    if (!prop->IsStored(instance)) continue;
    AppendElement(out, prop->name, PropertyValue(instance, *prop));
    out += kCRLF;
  }
  return out;
}

std::string TWPNRText(TCRSFile& file) {
  std::string out = "<TWPNR version=\"" + std::to_string(kTWPNRVersion) + "\" type=\"";
  out += CRSTypeIdentifier(file.GetCRSType());
  out += "\">";
  out += PropertiesToXML(file);
  out += "</TWPNR>";
  return out;
}

platform::XmlDocument ParseTWPNR(std::string_view bytes) {
  return platform::XmlDocument::Parse(platform::Latin1ToUtf8(bytes), platform::XmlBlanks::Keep);
}

void LoadTWPNR(TCRSFile& file, const platform::XmlDocument& document) {
  platform::XmlNode root = document.Root();
  if (!root || root.Name() != "TWPNR") return;
  std::optional<std::string> version = root.Attribute("version");
  file.SetXmlVersion(version ? platform::StrToIntDef(*version, 1) : 1);
  LoadPropertiesFromXML(file, file, root);
}

void LoadPropertiesFromXML(TCRSFile& file, TPersistent& instance, const platform::XmlNode& node) {
  if (!file.PrepareXMLLoad(&instance, node)) return;
  for (const TPropInfo* prop : instance.ClassInfo().Properties()) {
    if (!prop->IsStored(instance)) continue;
    platform::XmlNode element = node.FirstChild(prop->name);
    if (!element) continue;
    LoadProperty(file, instance, *prop, element);
  }
}

}  // namespace kestrin::crs
