/*
 * Writes a booking file and everything it owns as TWPNR XML, and reads such a document back into a
 * file object. One Writer template walks the published properties recursively and emits through a
 * sink: CountSink only measures, while StringSink and StreamSink produce output. TWPNRText runs
 * the walk twice, measuring and then building, and checks the thread's size limit between the two
 * passes. Reading goes through Loader, a SAX handler that keeps one frame per open element and
 * assigns collected text to a property when its element ends. LoadTWPNR feeds the Loader either
 * from a streaming parse or through Walk, which replays an already parsed tree.
 */
#include "crs/twpnr.h"

#include <cmath>
#include <stdexcept>

#include "encoding/int_list.h"
#include "crs/crs_file.h"
#include "platform/format.h"

namespace kestrin::crs {

namespace {

// Written after each property element, so every property starts on its own line.
constexpr std::string_view kCRLF = "\r\n";

// --- writing -----------------------------------------------------------------

// Counts the bytes a document takes, so that its text is allocated once.
struct CountSink {
  std::size_t size = 0;
  void Append(std::string_view text) { size += text.size(); }
  void Append(char) { ++size; }
};

struct StringSink {
  std::string* out;
  void Append(std::string_view text) { out->append(text); }
  void Append(char c) { *out += c; }
};

// Collects pieces and hands them to a stream in blocks.
struct StreamSink {
  platform::TStream* stream;
  std::string block;
  void Append(std::string_view text) {
    block.append(text);
    // Flushes once the block reaches 65536 bytes, so the stream gets large writes rather than one
    // per piece. The final partial block stays buffered until Flush is called, as WriteTWPNR does.
    if (block.size() >= std::size_t{64} * 1024) Flush();
  }
  // A single character goes through the text path, so the block-size check applies to it too.
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void Flush() {
    // An empty block causes no stream write.
    if (!block.empty()) stream->WriteText(block);
    block.clear();
  }
};

// Chooses whether tab and LF are escaped (Attribute) or passed through (Text).
enum class EscapeFor { Text, Attribute };

// Text escaped for XML: the four special characters as entities, CR as a
// character reference (a parser would turn a raw CR into LF), and the control
// characters XML 1.0 forbids (a never-set character is #0) left out. In an
// attribute, tab and LF are references too, since a parser turns them into
// blanks there. Other bytes pass unchanged.
template <class Sink>
void AppendEscaped(Sink& out, std::string_view text, EscapeFor where = EscapeFor::Text) {
  // Bytes that need no change are copied in whole runs. A special byte first flushes the run
  // before it, then its replacement. For example, "a<b" appends "a", then "&lt;", and finally "b"
  // at the end.
  std::size_t plain = 0;  // start of the run of bytes that pass unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    std::string_view replacement;
    switch (c) {
      case '"': replacement = "&quot;"; break;
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '\r': replacement = "&#13;"; break;
      case '\t':
      case '\n':
        // In text mode, tab and LF stay part of the plain run.
        if (where != EscapeFor::Attribute) continue;
        replacement = c == '\t' ? "&#9;" : "&#10;";
        break;
      default:
        // The cast to unsigned makes every byte of 0x80 and above pass unchanged. A lower control
        // byte falls through with an empty replacement, so the run is flushed and the byte itself
        // is dropped.
        if (u >= 0x20) continue;
        break;  // left out: replacement stays empty
    }
    out.Append(text.substr(plain, i - plain));
    out.Append(replacement);
    plain = i + 1;
  }
  // The tail after the last special byte, or the whole text when there was none.
  out.Append(text.substr(plain));
}

}  // namespace

// Keeps exactly the bytes that AppendEscaped in text mode does not drop: 0x20 and above, tab, LF
// and CR. No escaping is done here.
std::string TextTWPNRKeeps(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  }
  return out;
}

namespace {

// Every sink runs the same walk, so the counted size matches the built text byte for byte,
// provided the file does not change between the two passes.
template <class Sink>
class Writer {
 public:
  explicit Writer(Sink& out) : out_(out) {}

  void Document(TCRSFile& file) {
    // The version and type identifier are written unescaped. The root element gets no trailing CR
    // LF, unlike the property elements.
    out_.Append("<TWPNR version=\"");
    out_.Append(std::to_string(kTWPNRVersion));
    out_.Append("\" type=\"");
    out_.Append(CRSTypeIdentifier(file.GetCRSType()));
    out_.Append("\">");
    Properties(file);
    out_.Append("</TWPNR>");
  }

  void Properties(TPersistent& instance) {
    for (const TPropInfo* prop : instance.ClassInfo().Properties()) {
      // A property whose IsStored is false is left out entirely; the loader likewise skips such
      // properties.
      if (!prop->IsStored(instance)) continue;
      Open(prop->name);
      Value(instance, *prop);
      Close(prop->name);
      out_.Append(kCRLF);
    }
  }

 private:
  void Open(std::string_view name) {
    out_.Append('<');
    out_.Append(name);
    out_.Append('>');
  }
  void Close(std::string_view name) {
    out_.Append("</");
    out_.Append(name);
    out_.Append('>');
  }

  // The type attribute is the class name. Its presence is how the loader tells a collection's
  // items from the collection's own properties. A label is written only when one is passed: list
  // items always get one, which is empty for a non-section item, while collection items get none.
  void Item(TPersistent& item, const std::string* label) {
    const std::string& name = item.ClassName();
    out_.Append('<');
    out_.Append(name);
    out_.Append(" type=\"");
    out_.Append(name);
    out_.Append('"');
    if (label != nullptr) {
      out_.Append(" label=\"");
      AppendEscaped(out_, *label, EscapeFor::Attribute);
      out_.Append('"');
    }
    out_.Append('>');
    Properties(item);
    Close(name);
  }

  void Object(const TObjectRef& ref) {
    if (ref.object != nullptr) {
      Properties(*ref.object);
      // A collection writes its own properties first, then its items. The loader tells the two
      // apart by the type attribute.
      if (auto* collection = dynamic_cast<TPersistentCollection*>(ref.object)) {
        for (int i = 0; i < collection->ItemCount(); ++i) Item(collection->ItemAt(i), nullptr);
      }
    } else if (ref.strings != nullptr) {
      for (const std::string& line : *ref.strings) {
        Open("String");
        // An empty string is written as an empty String element, which the loader drops on
        // reading, so the list comes back shorter.
        AppendEscaped(out_, line);
        Close("String");
      }
    } else if (ref.integers != nullptr) {
      for (int i = 0; i < ref.integers->Count(); ++i) {
        Open("Integer");
        out_.Append(platform::IntToStr(ref.integers->Items(i)));
        Close("Integer");
      }
    } else if (ref.list != nullptr) {
      // A static empty string gives each non-section item a label="" attribute, through a pointer
      // that stays valid.
      static const std::string kNoLabel;
      for (int i = 0; i < ref.list->Count(); ++i) {
        TPersistent& item = ref.list->ItemAt(i);
        auto* section = dynamic_cast<TCRSSection*>(&item);
        Item(item, section != nullptr ? &section->SectionLabel() : &kNoLabel);
      }
    }
  }

  void Value(TPersistent& instance, const TPropInfo& prop) {
    switch (prop.kind) {
      case TPropKind::Integer:
      case TPropKind::Int64: out_.Append(platform::IntToStr(prop.GetOrdinal(instance))); break;
      case TPropKind::Enumeration:
      // Booleans are written by their identifier, the same way as enumerations, and read back
      // through the same lookup.
      case TPropKind::Boolean: out_.Append(prop.enumInfo->Identifier(prop.GetOrdinal(instance))); break;
      case TPropKind::Char: {
        // Written as the literal character (the version 2 form). A control character is dropped by
        // AppendEscaped, and the loader does not assign the resulting empty text.
        const char c = static_cast<char>(prop.GetOrdinal(instance));
        AppendEscaped(out_, std::string_view(&c, 1));
        break;
      }
      // A set is written as an empty element. The loader assigns only non-empty text, so a set
      // property keeps its prior value on reading.
      case TPropKind::Set: break;
      case TPropKind::Float:
      case TPropKind::Single:
      case TPropKind::DateTime: {
        // No reader gives a value that is no finite number; were one set, it
        // is written as a number that does not convert reads, so that the
        // document loads back.
        const double value = prop.GetFloat(instance);
        out_.Append(platform::FloatToStr(std::isfinite(value) ? value : 0));
        break;
      }
      // Currency is converted to double before it is formatted.
      case TPropKind::Currency: out_.Append(platform::FloatToStr(prop.GetCurrency(instance).ToDouble())); break;
      case TPropKind::String: AppendEscaped(out_, prop.GetStringView(instance, scratch_)); break;
      // A placeholder only; the loader skips Record properties without reading them.
      case TPropKind::Record: out_.Append("Record!!"); break;
      case TPropKind::Object: Object(prop.GetObject(instance)); break;
    }
  }

  Sink& out_;
  std::string scratch_;
};

// --- reading -----------------------------------------------------------------

// Sets a simple property from the text of its element (single-byte text, not empty).
void AssignText(const TCRSFile& file, TPersistent& instance, const TPropInfo& prop, const std::string& text) {
  switch (prop.kind) {
    case TPropKind::Integer:
    // A set is read back as an integer, through the same path as Integer.
    case TPropKind::Set: prop.SetOrdinal(instance, platform::StrToInt(text)); break;
    case TPropKind::Int64: prop.SetOrdinal(instance, platform::StrToInt64(text)); break;
    case TPropKind::Char:
      // Version 1 documents hold characters as their decimal codes.
      prop.SetOrdinal(instance,
                      file.XmlVersion() == 1 ? platform::StrToInt(text) & 0xFF : static_cast<unsigned char>(text[0]));
      break;
    case TPropKind::Enumeration:
    case TPropKind::Boolean:
      // An identifier of no value leaves the property as it is.
      if (auto ordinal = prop.enumInfo->Find(text)) prop.SetOrdinal(instance, *ordinal);
      break;
    case TPropKind::Float:
    case TPropKind::DateTime: prop.SetFloat(instance, platform::StrToFloat(text)); break;
    case TPropKind::Single: {
      const double value = platform::StrToFloat(text);
      // Checked before assigning, so an out-of-range value leaves the property unchanged.
      if (!FitsSingle(value))
        throw platform::EConvertError("'" + text + "' is beyond the range of a single-precision value");
      prop.SetFloat(instance, value);
      break;
    }
    case TPropKind::Currency: {
      double value = platform::StrToFloat(text);
      // Written as a negated "<=" so that a NaN, for which every comparison is false, is rejected
      // along with out-of-range values.
      if (!(std::fabs(value) <= 922337203685477.0))
        throw platform::EConvertError("'" + text + "' is not a valid currency value");
      prop.SetCurrency(instance, platform::Currency::FromDouble(value));
      break;
    }
    // The text has already been converted from UTF-8 to single-byte text in Characters.
    case TPropKind::String: prop.SetString(instance, text); break;
    case TPropKind::Record:
    // ObjectChild routes Record and Object properties elsewhere, so they never arrive here.
    case TPropKind::Object: break;
  }
}

// Fills the file while the document is parsed. Each open element has a
// frame saying what its children and text mean; properties are found by name
// in their class's declaration (the next declared one first, as documents
// list them in order), each once: a repeated element is skipped.
class Loader : public platform::XmlSaxHandler {
 public:
  explicit Loader(TCRSFile& file) : file_(file) {}

  // Every path either pushes exactly one frame or throws. This keeps the stack in step with
  // EndElement, which pops one frame per element.
  void StartElement(std::string_view name, const std::vector<platform::XmlAttributeView>& attributes) override {
    const TTWPNRElement element(name, attributes);
    if (frames_.empty()) {
      Root(element);
      return;
    }
    Frame& parent = frames_.back();
    switch (parent.kind) {
      case FrameKind::Skip: Push(FrameKind::Skip); return;
      case FrameKind::Value:
      // A property value or a list entry may hold only text; any child element aborts the load.
      case FrameKind::ListText: throw platform::EXmlError("Element does not contain a single text node");
      case FrameKind::Object: ObjectChild(parent, element); return;
      case FrameKind::Strings:
      case FrameKind::Integers: {
        const FrameKind owner = parent.kind;
        // Each child of a string or integer list is read as one entry, whatever its name. The
        // owner field tells EndElement which kind of list receives the entry.
        Frame& frame = Push(FrameKind::ListText);
        frame.owner = owner;
        // text_ is one buffer shared by all frames. It is cleared whenever a Value or ListText
        // frame opens, and those frames never nest, so it holds just the current element's text.
        text_.clear();
        return;
      }
      case FrameKind::List: {
        // The item is created from the element, with the list's item class offered as the expected
        // class. It is owned by pending_ until its element ends, when its class is checked.
        std::unique_ptr<TPersistent> item = file_.CreateObjectForNode(element, &parent.list->ItemClass());
        TPersistent* raw = item.get();
        pending_.push_back(std::move(item));
        Frame& frame = Push(FrameKind::Object);
        frame.instance = raw;
        frame.info = &raw->ClassInfo();
        frame.listItem = true;
        frame.elementName = element.Name();
        // When PrepareXMLLoad refuses, the item's children are skipped, but the item is still
        // appended at its end.
        frame.skipProperties = !file_.PrepareXMLLoad(raw, element);
        return;
      }
    }
  }

  void Characters(std::string_view text) override {
    if (frames_.empty()) return;
    const FrameKind kind = frames_.back().kind;
    // Text is appended piece by piece, so text split across several calls is joined. Text inside
    // other frames, such as the blanks kept between elements, is ignored.
    if (kind == FrameKind::Value || kind == FrameKind::ListText) platform::AppendUtf8AsLatin1(text_, text);
  }

  void EndElement() override {
    if (frames_.empty()) return;
    // The frame is moved out before the pop, because the ListText case then needs the new top of
    // the stack, which is the list's frame.
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    switch (frame.kind) {
      case FrameKind::Skip: return;
      case FrameKind::Value:
        // An empty element leaves the property unchanged, so it cannot clear a string that is
        // already set.
        if (!text_.empty()) AssignText(file_, *frame.instance, *frame.prop, text_);
        return;
      case FrameKind::ListText: {
        Frame& list = frames_.back();
        if (frame.owner == FrameKind::Strings) {
          if (!text_.empty()) list.strings->push_back(text_);
        } else if (auto value = platform::TryStrToInt(text_)) {
          list.integers->Add(*value);
        }
        return;
      }
      case FrameKind::Object:
        if (frame.listItem) {
          // Items nest in the same last-in order as frames, so the newest pending item belongs to
          // this frame.
          std::unique_ptr<TPersistent> item = std::move(pending_.back());
          pending_.pop_back();
          TPersistentList& list = *frames_.back().list;
          // Checked only after the item's children have been read. On failure, the unique_ptr
          // destroys the item.
          if (!item->InheritsFrom(list.ItemClass()))
            throw ECRSXmlLoader("Class (" + item->ClassName() + ") found in " + std::string(frame.elementName) +
                                " is not a " + list.ItemClass().Name());
          list.AppendItem(std::move(item));
        } else if (auto* extended = dynamic_cast<TCRSExtended*>(frame.instance)) {
          if (frame.extract) extended->Extract();
        }
        return;
      case FrameKind::Strings:
      case FrameKind::Integers:
      case FrameKind::List: return;
    }
  }

 private:
  enum class FrameKind : uint8_t { Skip, Object, Value, Strings, Integers, List, ListText };

  struct Frame {
    FrameKind kind = FrameKind::Skip;
    FrameKind owner = FrameKind::Skip;  // ListText: the list it belongs to
    TPersistent* instance = nullptr;
    const TClassInfo* info = nullptr;
    const TPropInfo* prop = nullptr;  // Value
    std::vector<std::string>* strings = nullptr;
    common::TIntList* integers = nullptr;
    TPersistentList* list = nullptr;
    // Indices below 64 are tracked in this bitmask; the seen vector holds the rest.
    uint64_t seenBits = 0;   // Object: the properties already read (the first 64)
    std::vector<bool> seen;  // and the others, for classes with more
    int next = 0;            // Object: where the next property is looked for first
    bool skipProperties = false;
    bool root = false;  // the file's own element
    bool listItem = false;
    bool extract = false;
    std::string elementName;  // list items: for the error text
  };

  // The returned reference is valid only until the next push, which may reallocate frames_.
  Frame& Push(FrameKind kind) {
    Frame& frame = frames_.emplace_back();
    frame.kind = kind;
    return frame;
  }

  // True when the property was read already; marks it read.
  static bool Seen(Frame& frame, std::size_t index) {
    if (index < 64) {
      const uint64_t bit = uint64_t{1} << index;
      const bool seen = (frame.seenBits & bit) != 0;
      frame.seenBits |= bit;
      return seen;
    }
    // Grows on demand. For example, index 70 resizes the vector to 7 and then uses slot 6.
    if (frame.seen.size() <= index - 64) frame.seen.resize(index - 63);
    const bool seen = frame.seen[index - 64];
    frame.seen[index - 64] = true;
    return seen;
  }

  void Root(const TTWPNRElement& element) {
    // A document whose root is not TWPNR is skipped entirely, so nothing is loaded.
    if (element.Name() != "TWPNR") {
      Push(FrameKind::Skip);
      return;
    }
    std::optional<std::string> version = element.Attribute("version");
    // A missing or non-numeric version gives 1, which makes Char properties read as decimal codes.
    file_.SetXmlVersion(version ? platform::StrToIntDef(*version, 1) : 1);
    Frame& frame = Push(FrameKind::Object);
    frame.instance = &file_;
    frame.info = &file_.ClassInfo();
    frame.root = true;
    // Marking the frame as root enables the NoteSectionRead count for the file's own properties.
    frame.skipProperties = !file_.PrepareXMLLoad(&file_, element);
  }

  void ObjectChild(Frame& parent, const TTWPNRElement& element) {
    // Only elements with a "type" attribute are a collection's items; the
    // others are its own properties.
    if (auto* collection = dynamic_cast<TPersistentCollection*>(parent.instance)) {
      if (element.Attribute("type")) {
        TPersistent& item = collection->AddNewItem();
        Frame& frame = Push(FrameKind::Object);
        frame.instance = &item;
        frame.info = &item.ClassInfo();
        frame.skipProperties = !file_.PrepareXMLLoad(&item, element);
        return;
      }
    }
    // This check comes after the collection check, so a collection's items are still added even
    // when its own properties are skipped.
    if (parent.skipProperties) {
      Push(FrameKind::Skip);
      return;
    }
    const TClassInfo& info = *parent.info;
    const int index = info.IndexOfProperty(element.Name(), parent.next);
    if (index < 0) {
      Push(FrameKind::Skip);
      return;
    }
    const auto at = static_cast<std::size_t>(index);
    // The index is marked as read even when the property is then skipped below, so a later
    // duplicate is skipped too.
    if (Seen(parent, at)) {  // the first element of a name counts
      Push(FrameKind::Skip);
      return;
    }
    // A document in declaration order finds each property right at this hint.
    parent.next = index + 1;
    // The reader's own data, beyond what every booking file holds.
    if (parent.root && at >= TCRSFile::StaticClassInfo().Properties().size()) file_.NoteSectionRead();
    const TPropInfo& prop = *info.Properties()[at];
    TPersistent& instance = *parent.instance;
    if (!prop.IsStored(instance) || prop.kind == TPropKind::Record) {
      Push(FrameKind::Skip);
      return;
    }
    // Checked before IsWritable, so a read-only object property still has its contents filled
    // through the reference.
    if (prop.kind == TPropKind::Object) {
      ObjectProperty(prop.GetObject(instance), element);
      return;
    }
    if (!prop.IsWritable()) {
      Push(FrameKind::Skip);
      return;
    }
    // Pushing may move the parent frame: take what is needed first.
    Frame& frame = Push(FrameKind::Value);
    frame.instance = &instance;
    frame.prop = &prop;
    text_.clear();
  }

  // Tries the reference's fields in the same order as Writer::Object, so each element is read into
  // the kind of target it was written from.
  void ObjectProperty(const TObjectRef& ref, const TTWPNRElement& element) {
    if (ref.object != nullptr) {
      Frame& frame = Push(FrameKind::Object);
      frame.instance = ref.object;
      frame.info = &ref.object->ClassInfo();
      frame.extract = true;
      frame.skipProperties = !file_.PrepareXMLLoad(ref.object, element);
    } else if (ref.strings != nullptr) {
      Push(FrameKind::Strings).strings = ref.strings;
    } else if (ref.integers != nullptr) {
      Push(FrameKind::Integers).integers = ref.integers;
    } else if (ref.list != nullptr) {
      Push(FrameKind::List).list = ref.list;
    } else {
      // A reference with nothing behind it skips the element's whole subtree.
      Push(FrameKind::Skip);
    }
  }

  TCRSFile& file_;
  std::vector<Frame> frames_;
  std::vector<std::unique_ptr<TPersistent>> pending_;  // list items being read
  std::string text_;
};

// Reports a parsed document's elements to a handler as a parse would.
void Walk(const platform::XmlNode& node, platform::XmlSaxHandler& handler,
          std::vector<platform::XmlAttributeView>& attributes, std::vector<std::string>& store) {
  // Attribute values are first copied into store, and the views are made only once store is
  // complete, so no later push_back can invalidate them. Because children reuse store, the views
  // are valid only during this element's StartElement call.
  const std::string name = node.Name();
  store.clear();
  const std::vector<platform::XmlNode> attributeNodes = node.Attributes();
  for (const platform::XmlNode& attribute : attributeNodes) {
    store.push_back(attribute.Name());
    store.push_back(attribute.Text());
  }
  attributes.clear();
  for (std::size_t i = 0; i + 1 < store.size(); i += 2) attributes.push_back({store[i], store[i + 1]});
  handler.StartElement(name, attributes);
  // Text, CDATA and entity references all arrive as Characters; comments and other node kinds are
  // ignored.
  for (const platform::XmlNode& child : node.Children()) {
    switch (child.Kind()) {
      case platform::XmlNodeKind::Element: Walk(child, handler, attributes, store); break;
      case platform::XmlNodeKind::Text:
      case platform::XmlNodeKind::CData:
      case platform::XmlNodeKind::EntityReference: {
        const std::string text = child.Text();
        handler.Characters(text);
        break;
      }
      default: break;
    }
  }
  // Called after the children, in the order a streaming parse would report.
  handler.EndElement();
}

}  // namespace

std::optional<std::string> TTWPNRElement::Attribute(std::string_view name) const {
  // The name is compared against the UTF-8 attribute names as they stand, and the first match
  // wins.
  for (const platform::XmlAttributeView& attribute : *attributes_)
    if (attribute.name == name) return platform::Utf8ToLatin1(attribute.value);
  return std::nullopt;
}

std::string PropertiesToXML(TPersistent& instance) {
  // Measures first, so the output is allocated once. The thread's size limit is not checked here.
  CountSink count;
  Writer<CountSink>(count).Properties(instance);
  std::string out;
  out.reserve(count.size);
  StringSink sink{&out};
  Writer<StringSink>(sink).Properties(instance);
  return out;
}

namespace {

// The innermost TTWPNRSizeLimit of the thread.
thread_local std::optional<std::size_t> tMaxTWPNRBytes;

}  // namespace

ETWPNRTooLarge::ETWPNRTooLarge(std::size_t size, std::size_t limit)
    : std::length_error("The booking's TWPNR would be " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(limit) + " bytes it may have"),
      size_(size),
      limit_(limit) {}

// Saves the enclosing limit, or none, and restores it on destruction. A nested limit replaces the
// outer one even when it is larger.
TTWPNRSizeLimit::TTWPNRSizeLimit(std::size_t maxBytes) : outer_(tMaxTWPNRBytes) { tMaxTWPNRBytes = maxBytes; }

TTWPNRSizeLimit::~TTWPNRSizeLimit() { tMaxTWPNRBytes = outer_; }

// Counts only; the thread's size limit does not apply here.
std::size_t TWPNRSize(TCRSFile& file) {
  CountSink count;
  Writer<CountSink>(count).Document(file);
  return count.size;
}

std::string TWPNRText(TCRSFile& file) {
  // Measured first, so that the text is allocated once at its size (or not
  // at all when it may not be that large).
  CountSink count;
  Writer<CountSink>(count).Document(file);
  // With a limit of 1000, a measured size of 1200 throws before any allocation, while exactly 1000
  // is allowed because the test is strict.
  if (tMaxTWPNRBytes && count.size > *tMaxTWPNRBytes) throw ETWPNRTooLarge(count.size, *tMaxTWPNRBytes);
  std::string out;
  out.reserve(count.size);
  StringSink sink{&out};
  Writer<StringSink>(sink).Document(file);
  return out;
}

void WriteTWPNR(TCRSFile& file, platform::TStream& stream) {
  // Neither measured nor limited. The final Flush writes the last partial block, which would
  // otherwise be lost.
  StreamSink sink{&stream, {}};
  Writer<StreamSink>(sink).Document(file);
  sink.Flush();
}

platform::XmlDocument ParseTWPNR(std::string_view bytes) {
  // Blanks are kept, so whitespace inside text values survives to the Loader.
  return platform::XmlDocument::Parse(bytes, platform::XmlBlanks::Keep, platform::XmlInput::Latin1);
}

void LoadTWPNR(TCRSFile& file, const platform::XmlDocument& document) {
  platform::XmlNode root = document.Root();
  // A missing or foreign root loads nothing and raises nothing.
  if (!root || root.Name() != "TWPNR") return;
  Loader loader(file);
  std::vector<platform::XmlAttributeView> attributes;
  std::vector<std::string> store;
  // Replaying the tree lets the same Loader serve parsed documents. The recursion goes as deep as
  // the document's elements nest.
  Walk(root, loader, attributes, store);
}

void LoadTWPNR(TCRSFile& file, platform::TStream& stream) {
  Loader loader(file);
  // The parser pulls bytes through stream.Read, so the document is never held whole in memory.
  platform::XmlSaxParse([&stream](char* buffer, std::size_t size) { return stream.Read(buffer, size); }, loader, true);
}

}  // namespace kestrin::crs
