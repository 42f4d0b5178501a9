#pragma once
// The common model of one booking file: the file object that every reader
// derives from, its sections and section lists, the registry of section
// classes a TWPNR document may name, free-text sub-fields decoded into named
// parts, and small marker/data and delimited-text collections.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "encoding/streamable.h"
#include "text/text_stream_wrapper.h"
#include "crs/crs_fields.h"
#include "crs/crs_type.h"
#include "crs/line_ends.h"
#include "crs/persistent.h"
#include "crs/twpnr.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

// Failures of the booking-file model.
class ECRSException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The booking text ended inside a field.
class ECRSFileFormat : public ECRSException {
 public:
  using ECRSException::ECRSException;
};
// The load read nothing of a booking of the reader's format from the booking
// text (or read a booking the reader cannot read whole): the file is no
// booking of that format.
class ECRSNoBooking : public ECRSException {
 public:
  using ECRSException::ECRSException;
};
// A TWPNR document names a class that cannot be created.
class ECRSXmlLoader : public ECRSException {
 public:
  using ECRSException::ECRSException;
};

// The log callback of a booking file: level and text. Level 4 carries every
// load-progress and failure line.
using TCRSLogEvent = std::function<void(int level, const std::string& text)>;

// The level of load-progress and failure lines.
inline constexpr int kCRSLoadLogLevel = 4;
// The level of a warning about the booking itself: a record that had to be cut
// short or passed over while the rest loaded. The booking-file processor
// writes these lines into the service log.
inline constexpr int kCRSWarningLogLevel = 3;

// The class name of an exception as its log lines show it ("EReadError").
std::string ExceptionClassName(const std::exception& error);

// "%s" and "%d" of format replaced by args in order.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

const TEnumInfo& CRSTypeInfo();

class TCRSFile;

// One record or section of a booking file.
class TCRSBasicSection : public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSBasicSection, TPersistent);

 public:
  explicit TCRSBasicSection(TCRSFile& file) : file_(&file) {}
  TCRSFile& File() const { return *file_; }

  // Consulted by the TWPNR loader before this section is filled from node;
  // false skips it.
  virtual bool PrepareXMLLoad(const TTWPNRElement& element) { return true; }
  // Parses this section from the owning file's text at its position.
  virtual void LoadData() = 0;
  // Runs LoadData, counting the section as read by the file's load; a
  // failure is logged at level 4 and raised again.
  void Load();
  void Log(int level, const std::string& text) const;
  void LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const;

 private:
  TCRSFile* file_;
};

// A section with a label, numbered by the section list it is added to.
class TCRSSection : public TCRSBasicSection {
  KESTRIN_PERSISTENT_CLASS(TCRSSection, TCRSBasicSection);

 public:
  TCRSSection(TCRSFile& file, std::string sectionLabel)
      : TCRSBasicSection(file), sectionLabel_(std::move(sectionLabel)) {}
  const std::string& SectionLabel() const { return sectionLabel_; }
  // 1-based position in the TCRSSectionList it was added to; 0 in none.
  int32_t SectionItemIndex() const { return sectionItemIndex_; }
  void SetSectionItemIndex(int32_t value) { sectionItemIndex_ = value; }

 private:
  std::string sectionLabel_;
  int32_t sectionItemIndex_ = 0;
};

// An owning list of basic sections.
class TCRSBasicSectionList : public TPersistentList {
 public:
  TCRSBasicSectionList() : TPersistentList(TCRSBasicSection::StaticClassInfo()) {}
  explicit TCRSBasicSectionList(const TClassInfo& itemClass) : TPersistentList(itemClass) {}
  TCRSBasicSection& Add(std::unique_ptr<TCRSBasicSection> item) {
    return static_cast<TCRSBasicSection&>(AppendItem(std::move(item)));
  }
  // Raises std::out_of_range outside 0..Count-1.
  TCRSBasicSection& Items(int index) const { return static_cast<TCRSBasicSection&>(ItemAt(index)); }
};

// The owning list of a reader's published sections; Add numbers each section.
class TCRSSectionList : public TPersistentList {
 public:
  TCRSSectionList() : TPersistentList(TCRSSection::StaticClassInfo()) {}
  explicit TCRSSectionList(const TClassInfo& itemClass) : TPersistentList(itemClass) {}
  // Appends the section and sets its SectionItemIndex to the new count.
  template <class T>
  TCRSSection& Add(std::unique_ptr<T> section) {
    RequireOwnDeclaration<T>();
    return AddSection(std::move(section));
  }
  // Raise std::out_of_range on an empty list or an index out of range.
  TCRSSection& Items(int index) const { return static_cast<TCRSSection&>(ItemAt(index)); }
  TCRSSection& First() const { return Items(0); }
  TCRSSection& Last() const { return Items(Count() - 1); }

 private:
  TCRSSection& AddSection(std::unique_ptr<TCRSSection> section);
};

// A section list whose items are of class T (or derive from it).
template <class T>
class TCRSTypedSectionList : public TCRSSectionList {
 public:
  // The item class: registered with every file class that holds the list.
  using TItem = T;
  TCRSTypedSectionList() : TCRSSectionList(T::StaticClassInfo()) { RequireOwnDeclaration<T>(); }
  T& Items(int index) const { return static_cast<T&>(TCRSSectionList::Items(index)); }
  T& First() const { return Items(0); }
  T& Last() const { return Items(Count() - 1); }
};

// The section classes one file knows, for reading TWPNR list items back.
class TCRSSectionRegistry {
 public:
  // Adds a class once.
  void Add(const TClassInfo& sectionClass);
  // Adds every class a declaration names, and the classes those name, in turn.
  void AddNamedBy(const TClassInfo& declaration);
  // The first class of that exact name (case-sensitive), or nullptr.
  const TClassInfo* Find(std::string_view className) const;
  int Count() const { return static_cast<int>(classes_.size()); }

 private:
  std::vector<const TClassInfo*> classes_;
};

// A decoder of one free-text sub-field of a section.
class TCRSExtended : public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSExtended, TPersistent);

 public:
  // The owning section may be none; it is not owned.
  explicit TCRSExtended(TCRSBasicSection* section = nullptr) : section_(section) {}
  const std::string& Unformatted() const { return unformatted_; }
  void SetUnformatted(std::string value) { unformatted_ = std::move(value); }
  // Decodes Unformatted into the published fields; true on success.
  virtual bool Extract() = 0;
  virtual void LoadFromStream(common::ThvStreamInt& reader) { unformatted_ = reader.ReadString(); }
  virtual void SaveToStream(common::ThvStreamInt& writer) { writer.WriteString(unformatted_); }
  // To the owning section's log; nothing without one.
  void Log(int level, const std::string& text) const;
  void LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const;

 protected:
  TCRSBasicSection* section_;
  std::string unformatted_;
};

// A passenger name, SURNAME/FORENAMES TITLE.
class TCRSPaxDetails : public TCRSExtended {
  KESTRIN_PERSISTENT_CLASS(TCRSPaxDetails, TCRSExtended);

 public:
  using TCRSExtended::TCRSExtended;
  // Splits the upper-cased Unformatted; false (fields unchanged) when it is
  // empty or the split fails.
  bool Extract() override;
  const std::string& Title() const { return title_; }
  void SetTitle(std::string value) { title_ = std::move(value); }
  const std::string& Forename() const { return forename_; }
  void SetForename(std::string value) { forename_ = std::move(value); }
  const std::string& Surname() const { return surname_; }
  void SetSurname(std::string value) { surname_ = std::move(value); }
  const std::string& PassportNumber() const { return passportNumber_; }
  void SetPassportNumber(std::string value) { passportNumber_ = std::move(value); }
  const std::string& Email() const { return email_; }
  void SetEmail(std::string value) { email_ = std::move(value); }

 private:
  std::string title_, forename_, surname_, passportNumber_, email_;
};

// A collection of stream items with published properties.
template <class Item>
class TCRSCollection : public common::TStreamableCollection<Item>, public TPersistentCollection {
 public:
  int ItemCount() const override { return this->Count(); }
  TPersistent& ItemAt(int index) const override { return this->Items(index); }
  TPersistent& AddNewItem() override { return this->Add(); }
};

// A marker and its data.
class TCRSDataRecord : public common::ThvStreamableCollectionItem, public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSDataRecord, TPersistent);

 public:
  TCRSDataRecord() = default;
  const std::string& Marker() const { return marker_; }
  void SetMarker(std::string value) { marker_ = std::move(value); }
  const std::string& Data() const { return data_; }
  void SetData(std::string value) { data_ = std::move(value); }
  // Data, then Marker.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string marker_, data_;
};

// Marker/data pairs in the order added.
class TCRSDataRecords : public TCRSCollection<TCRSDataRecord> {
  KESTRIN_PERSISTENT_CLASS(TCRSDataRecords, TCRSCollection<TCRSDataRecord>);

 public:
  // The first record whose marker equals the text exactly, or nullptr.
  TCRSDataRecord* FindByMarker(std::string_view marker) const;
  // The data of FindByMarker; false and data untouched when absent.
  bool TryGetData(std::string_view marker, std::string& data) const;
};

class TCRSExtractList;

// One piece of a delimited text.
class TCRSExtractItem : public common::ThvStreamableCollectionItem, public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSExtractItem, TPersistent);

 public:
  explicit TCRSExtractItem(const TCRSExtractList* list = nullptr) : list_(list) {}
  virtual std::string GetRawStr() const { return rawStr_; }
  void SetRawStr(const std::string& value) { rawStr_ = value; }
  // Decodes the stored text; nothing in this class.
  virtual void Decode() {}
  // No stream form of its own.
  void LoadFromStream(common::ThvStreamInt&) override {}
  void SaveToStream(common::ThvStreamInt&) override {}

 protected:
  const TCRSExtractList* list_;
  std::string rawStr_;
};

// A delimited text split into items.
class TCRSExtractList : public TCRSCollection<TCRSExtractItem> {
  KESTRIN_PERSISTENT_CLASS(TCRSExtractList, TCRSCollection<TCRSExtractItem>);

 public:
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }
  // The items' texts joined with Delimiter ("" for no items).
  std::string GetRawStr() const;
  // Only stores the text; SplitRawStr splits it.
  void SetRawStr(const std::string& value) { rawStr_ = value; }
  // Clears, then one decoded item per trimmed piece of the stored text.
  void SplitRawStr();

 protected:
  std::unique_ptr<common::ThvStreamableCollectionItem> CreateItem() override;

 private:
  char delimiter_ = '\0';
  std::string rawStr_;
};

class TCRSRemarkExtractList;

// A remark with an optional prefix ("A-B": prefix A, remark B).
class TCRSRemarkExtractItem : public TCRSExtractItem {
  KESTRIN_PERSISTENT_CLASS(TCRSRemarkExtractItem, TCRSExtractItem);

 public:
  explicit TCRSRemarkExtractItem(const TCRSRemarkExtractList* list = nullptr);
  // Prefix + RemarkDelimiter + Remark when a prefix was found, else the stored text.
  std::string GetRawStr() const override;
  void Decode() override;
  bool HasPrefix() const { return hasPrefix_; }
  const std::string& Prefix() const { return prefix_; }
  const std::string& Remark() const { return remark_; }
  // Has-prefix flag, Prefix, Remark.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  char RemarkDelimiter() const;
  bool hasPrefix_ = false;
  std::string prefix_, remark_;
};

// Delimited remarks, each with an optional prefix.
class TCRSRemarkExtractList : public TCRSExtractList {
  KESTRIN_PERSISTENT_CLASS(TCRSRemarkExtractList, TCRSExtractList);

 public:
  char RemarkDelimiter() const { return remarkDelimiter_; }
  void SetRemarkDelimiter(char value) { remarkDelimiter_ = value; }
  TCRSRemarkExtractItem& Items(int index) const {
    return static_cast<TCRSRemarkExtractItem&>(TCRSExtractList::Items(index));
  }

 protected:
  std::unique_ptr<common::ThvStreamableCollectionItem> CreateItem() override;

 private:
  char remarkDelimiter_ = '\0';
};

// One booking file. A reader derives from it, creates its published sections
// and lists in its constructor and parses the booking text in LoadData.
class TCRSFile : public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSFile, TPersistent);

 public:
  // onLog may be empty: the file then logs nothing. clock gives "now" for
  // GetFileDateTime (the system clock when none).
  explicit TCRSFile(TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TCRSFile() override;

  // Loads the whole booking once: a TWPNR document read while it is parsed
  // (no copy of its bytes is kept), anything else through LoadData from the
  // file's own copy of the bytes (with CR LF line ends for a reader that
  // ReadsLines).
  // Raises ECRSException "File already loaded" on a second call (even after a
  // failed first one), ECRSFileFormat when the text ends inside a field, and
  // ECRSNoBooking when LoadData read no booking of the reader's format (see
  // UnreadBookingReason).
  void LoadFromStream(platform::TStream& stream);
  bool Loaded() const { return loaded_; }
  // Counts a section the load read from the booking: one loaded from its
  // text (TCRSBasicSection::Load) or bound to an element of its document
  // (TXMLSection::AssignNode).
  void NoteSectionRead() { ++sectionsRead_; }
  int SectionsRead() const { return sectionsRead_; }

  // Loads a freshly created section and appends it to list, which numbers
  // it. A failure frees the section, logs failMessage (when not empty) at
  // level 4 and is raised again.
  template <class T>
  T& LoadSection(std::unique_ptr<T> section, TCRSSectionList& list, std::string_view failMessage) {
    RequireOwnDeclaration<T>();
    LoadSectionCore(*section, failMessage);
    return static_cast<T&>(list.Add(std::move(section)));
  }
  // As above for a section the caller keeps (a single-section property).
  template <class T>
  std::unique_ptr<T> LoadSection(std::unique_ptr<T> section, std::string_view failMessage) {
    RequireOwnDeclaration<T>();
    LoadSectionCore(*section, failMessage);
    return section;
  }

  // Adds a class that can appear as an item of an object-list property. The
  // item classes of the typed lists the file's declaration holds (and those
  // of the objects it holds) need no registration: they follow from it.
  void RegisterSectionClass(const TClassInfo& sectionClass) { registry_.Add(sectionClass); }
  template <class T>
  void RegisterSectionClass() {
    RequireOwnDeclaration<T>();
    RegisterSectionClass(T::StaticClassInfo());
  }
  // The registry, filled on first use by RegisterSections and from the declaration.
  const TCRSSectionRegistry& SectionRegistry();

  void Log(int level, const std::string& text) const;
  void LogFmt(int level, std::string_view format, std::initializer_list<std::string_view> args) const;
  // A warning about the booking (kCRSWarningLogLevel).
  void Warn(const std::string& text) const { Log(kCRSWarningLogLevel, text); }
  // The number (from 1) of the line of the booking text that holds position.
  int LineNumberAt(int64_t position);
  // The booking text being loaded (empty when there is none).
  std::string_view BookingText() const;
  // True when every line end of BookingText is CR LF (a reader that
  // ReadsLines loads it so).
  bool BookingTextHasCRLFLineEnds() const { return readsLines_; }

  // The booking format of the reader.
  virtual TCRSType GetCRSType() const = 0;
  // The display name of GetCRSType.
  std::string GetCRSTypeStr() const;
  virtual std::string GetPNRLocator() const = 0;
  // The PNR creation date-time; 0 when the booking has none.
  virtual TDateTime GetPNRCreationDateTime() const = 0;
  // The TWPNR document of the file (single-byte text).
  virtual std::string AsXML();
  // Fills the file from a parsed TWPNR document; a document without a
  // "TWPNR" root leaves it as it is.
  virtual void LoadFromXML(const platform::XmlDocument& document);
  // True when a TWPNR document must be parsed whole and given to
  // LoadFromXML (a reader that looks ahead in the document to choose the
  // class of an object); otherwise it is read while it is parsed.
  virtual bool LoadsTWPNRAsDocument() const { return false; }

  // TWPNR loading hooks: whether to fill instance from node (a section
  // answers itself; any other present object true, none false); the item
  // for a list element of a registered class; the item for a list element
  // named by its "type" attribute (raises ECRSXmlLoader).
  virtual bool PrepareXMLLoad(TPersistent* instance, const TTWPNRElement& element);
  virtual std::unique_ptr<TPersistent> CreateObjectOfClass(const TClassInfo& itemClass, const TTWPNRElement& element);
  // listItemClass: the item class of the list being read, when known.
  std::unique_ptr<TPersistent> CreateObjectForNode(const TTWPNRElement& element,
                                                   const TClassInfo* listItemClass = nullptr);

  // FileModifiedDateTime when above 0, else the current local time.
  TDateTime GetFileDateTime() const;
  TCRSDateDecode& PNRCreationDateTime() { return *pnrCreationDateTime_; }
  TDateTime FileModifiedDateTime() const { return fileModifiedDateTime_; }
  void SetFileModifiedDateTime(TDateTime value) { fileModifiedDateTime_ = value; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string value) { fileName_ = std::move(value); }
  // 2 when created; a TWPNR reload sets it from the document.
  int XmlVersion() const { return xmlVersion_; }
  void SetXmlVersion(int value) { xmlVersion_ = value; }

  // Reading operations on the loaded booking text (at the current position).
  std::string ReadString(int count);
  std::string ReadTrimmed(int count);
  char ReadChar();
  int ReadInteger(int count);
  bool ReadBoolean(int count);
  platform::Currency ReadCurrency(int count);
  std::string ReadUntilCount(std::string_view terminator, int count);
  // A fixed-width field of a declared layout, read as ReadString. A text of
  // lines (ReadsLines) may have lost the blanks that ended its lines on the
  // way: where the field would take the line end of the last line of the
  // record (or of the text; of any line where FixedFieldsKeepToTheirLine)
  // outside line-bound reading, it answers the rest of the line with blanks
  // for what the line lost, and the position stays at the line end.
  // SkipFixed passes over such a field.
  std::string ReadFixed(int width);
  void SkipFixed(int width);
  std::string ReadToken();
  std::string ReadTokenDelim(char& delimiter);
  std::string ReadTokenOf(std::string_view delimiters);
  std::string ReadLine();
  void SkipLine();
  void SkipLF();
  void Back(int64_t count);
  void Skip(int64_t count);
  int64_t GetPosition() {
    RequireText();
    return pos_;
  }
  int64_t GetSize() {
    RequireText();
    return static_cast<int64_t>(text_.size());
  }
  void SetPosition(int64_t position);

  // What the layout loaders do with a record once one of its reads met the
  // record end: read its remaining steps (each then reads an empty text) or
  // stop it there, its remaining properties keeping their values.
  enum class TAtRecordEnd { ReadOn, Stop };
  // The end of the record being read (a position at the start of a line that
  // opens another record; negative: none). No read passes it: a read that
  // would takes what its line holds before it, a line read at it answers an
  // empty text, and the position moves no further. RecordEndReached tells
  // whether a read met it since it was set.
  void SetRecordEnd(int64_t end, TAtRecordEnd at = TAtRecordEnd::ReadOn);
  int64_t RecordEnd() const { return recordEnd_; }
  bool RecordEndReached() const { return recordEndReached_; }
  TAtRecordEnd AtRecordEnd() const { return atRecordEnd_; }
  // While line-bound, no read of a field takes a line end: a read that would
  // answers what its line holds before it, leaves the position at the line
  // end and marks the line as cut (LineCut, with what the read missed);
  // ReadLine, SkipLine and SkipLF still take the line end and go on to the
  // next line. A record end, when one is set, bounds the reads as well. The
  // last line, without a line end, ends with the text: a read beyond it fails
  // as without the bound.
  void SetLineBound(bool bound);
  bool LineBound() const { return lineBound_; }
  bool LineCut() const { return lineCut_; }
  // What the read that cut the line missed: 'no ";" before the end of its
  // line', "the line ends inside a field of 3 characters".
  const std::string& LineCutReason() const { return lineCutReason_; }
  void ResetLineCut();
  // The position the reads of the record may reach: the record end when one
  // is set, else the end of the text.
  int64_t ReadEnd();
  // The next count characters of the text as they stand (fewer at its end),
  // for a look ahead: no record end or line bound applies, the position stays.
  std::string_view PeekText(int64_t count);

 protected:
  // Parses the booking text through the reading operations.
  virtual void LoadData() = 0;
  // Registers every class that can be an item of an object-list property.
  virtual void RegisterSections() {}
  // Asked once LoadData has read the booking text: why no booking of the
  // reader's format was read from it, "" when one was (the load then fails
  // with ECRSNoBooking). The base: a booking was read when the load read a
  // section (NoteSectionRead) or ReadOwnValues says so.
  virtual std::string UnreadBookingReason() const;
  // True when the load read a value the file holds itself rather than in a
  // section (an XML reader's attributes of the document element); the base
  // holds none.
  virtual bool ReadOwnValues() const { return false; }
  // True for a reader of a text of lines: its load reads the text with every
  // line end as CR LF (see common::WithCRLFLineEnds), so a booking reads the
  // same whatever line ends it came with. The base reads the text as it is.
  virtual bool ReadsLines() const { return false; }
  // True for a text of lines whose fixed-width fields never run on into the
  // next line (a fixed-position record of lines): ReadFixed then reads a
  // field that would take its line end as one of its record's last line,
  // wherever the line stands. The base: only the last line's.
  virtual bool FixedFieldsKeepToTheirLine() const { return false; }

 private:
  void LoadSectionCore(TCRSBasicSection& section, std::string_view failMessage);
  // Starts the reading operations on the booking text held in bytes_.
  void StartReading();
  // Raises ECRSException when no booking text has been loaded.
  void RequireText() const {
    if (!bytes_) RaiseNoText();
  }
  [[noreturn]] static void RaiseNoText();
  // The plain reading operations on the text, which no record end or line
  // bound limits: a read past the end of the text takes what remained and
  // raises platform::EReadError, as the text stream reader does.
  [[noreturn]] void FailRead();
  std::string_view TakeExactly(int count);
  char TakeChar();
  std::string TakeUntilCount(std::string_view terminator, int count);
  // The text from the position to end (just after a terminator), without
  // the run of terminators it ends with; the position moves to end.
  std::string TakeThrough(std::size_t end, std::string_view terminator);
  std::string TakeToken(std::string_view delimiters, char& delimiter);
  std::string_view TakeLine();
  // Where a read of a field must stop: the record end, or the end of the
  // line while line-bound, whichever comes first; negative: nowhere.
  int64_t FieldEnd();
  // The position of the first line end at or after position; -1 for none.
  int64_t LineEndFrom(int64_t position);
  // Marks end as met by a read that missed what reason says.
  void MarkEndMet(int64_t end, std::string_view reason);
  // True (and the end marked as met) when a read of a field of `want` bytes
  // from the position would pass FieldEnd. Every read asks: the answer for a
  // read well within its record is given here.
  bool PassesFieldEnd(int64_t want) {
    if (want <= 0 || (!lineBound_ && (recordEnd_ < 0 || pos_ + want <= recordEnd_))) return false;
    return FieldEndPassed(want);
  }
  bool FieldEndPassed(int64_t want);
  // The text from the position up to FieldEnd, cut at its first line end;
  // the position moves to FieldEnd.
  std::string ReadToFieldEnd();
  // True (and the record end marked as met) when a read of a line from the
  // position would pass the record end.
  bool LinePassesRecordEnd();
  // The line end a fixed field of width from the position would take, when
  // its line may have lost its trailing blanks (see ReadFixed); -1 otherwise.
  int64_t ShortLineEnd(int width);
  // A token that FieldEnd cuts short or ends (see ReadTokenOf); nothing when
  // a delimiter stands before it.
  std::optional<std::string> ReadTokenToFieldEnd(std::string_view delimiters, char& delimiter);

  TCRSLogEvent onLog_;
  const platform::Clock* clock_;
  bool loaded_ = false;
  bool readsLines_ = false;
  bool fieldsKeepToTheirLine_ = false;
  std::unique_ptr<platform::TMemoryStream> bytes_;
  // The booking text (bytes_) and the position of the reading operations in it.
  std::string_view text_;
  int64_t pos_ = 0;
  int64_t recordEnd_ = -1;
  bool recordEndReached_ = false;
  TAtRecordEnd atRecordEnd_ = TAtRecordEnd::ReadOn;
  bool lineBound_ = false;
  bool lineCut_ = false;
  std::string lineCutReason_;
  // The line ends of the text, for LineEndFrom.
  TLineEndFinder lineEnds_;
  // LineNumberAt's last answer: linesCounted_ is the line of lineCountedTo_.
  std::size_t lineCountedTo_ = 0;
  int linesCounted_ = 1;
  std::unique_ptr<TCRSDateDecode> pnrCreationDateTime_;
  TDateTime fileModifiedDateTime_ = 0;
  std::string fileName_;
  TCRSSectionRegistry registry_;
  bool sectionsRegistered_ = false;
  int xmlVersion_ = 2;
  int sectionsRead_ = 0;
};

}  // namespace kestrin::crs
