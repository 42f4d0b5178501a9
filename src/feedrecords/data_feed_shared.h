#pragma once
// The record lists the booking-file side of the data feed exchanges with the
// application server: files seen and wanted, submissions with their content,
// error files, files asked back, selective-feed patterns and rules, and what
// the selective check read from a booking. Each record writes and reads itself
// field by field; nothing here holds logic beyond the stream forms and copies.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/streamable.h"
#include "platform/date_time.h"
#include "platform/stream.h"

namespace kestrin::common {

// Raised when a record of an unexpected version is read ("Assertion failure").
class EAssertionFailed : public std::runtime_error {
 public:
  EAssertionFailed() : std::runtime_error("Assertion failure") {}
};

// Raised by Assign when the source is not a record of a compatible class.
class EDFAssignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raw data: an Int64 byte count, then that many bytes as they are. The count
// is checked against the bytes left before anything is allocated (EReadError).
// Reading replaces the content of dest and leaves its position at 0.
void ReadRawData(ThvStreamInt& reader, platform::TMemoryStream& dest);
// Writes the size of source as Int64, then its whole content.
void WriteRawData(ThvStreamInt& writer, platform::TMemoryStream& source);
// Makes dest a copy of source's bytes, positioned at its start.
void CopyStreamData(platform::TMemoryStream& dest, const platform::TMemoryStream& source);

// What the selective-feed check read from one booking file.
class TDFSelectiveFeedInfo : public TStreamable {
 public:
  std::string CustomerNumber;
  std::string BookingAgentSign;
  std::string BookingAgency;
  std::string TicketingAgentSign;
  std::string TicketingAgency;
  // Remark lines that matched one of the location's patterns.
  std::vector<std::string> MatchedLines;

  // The only version this class reads and writes.
  uint16_t GetVersion() const { return 1; }
  // Raises EAssertionFailed for another version word, reading nothing more.
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Copies the five texts and the lines.
  void Assign(const TDFSelectiveFeedInfo& source);
  bool operator==(const TDFSelectiveFeedInfo& other) const {
    return CustomerNumber == other.CustomerNumber && BookingAgentSign == other.BookingAgentSign &&
           BookingAgency == other.BookingAgency && TicketingAgentSign == other.TicketingAgentSign &&
           TicketingAgency == other.TicketingAgency && MatchedLines == other.MatchedLines;
  }
};

// A file seen in a watched folder.
class TDFBaseFile : public ThvStreamableCollectionItem {
 public:
  // Fewest bytes one record of this class takes on the stream.
  static constexpr int64_t kMinStreamSize = 2 + 8 + 8 + 4;

  std::string Name;                       // file name without folder
  platform::TDateTime CreationTime = 0;   // UTC
  platform::TDateTime LastWriteTime = 0;  // UTC
  int32_t Size = 0;                       // low 32 bits of the size in bytes

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Copies every field that source's class shares with this one; raises
  // EDFAssignError when source is not a TDFBaseFile at all.
  virtual void Assign(const ThvStreamableCollectionItem& source);
};

// A file seen in a watched folder, with the booking attributes read from it.
class TDFBaseAttributeFile : public TDFBaseFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFBaseFile::kMinStreamSize + 2 + 8 + 8 + 4 + 2;

  std::string PNRLocator;
  platform::TDateTime PNRCreationDateTime = 0;
  platform::TDateTime FileModifiedDateTime = 0;  // as the reservation system stamped it
  int32_t CRSTypeID = -1;                        // the server's number of the booking type
  std::string MD5;                               // digest of the content as text

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
};

// A new file and the server's answer whether it wants it.
class TDFWantedFile : public TDFBaseAttributeFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFBaseAttributeFile::kMinStreamSize + 1;

  bool Wanted = false;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
};

// A wanted file with its location and what the selective check read.
class TDFWantedFileEx : public TDFWantedFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFWantedFile::kMinStreamSize + 4 + 4 + 1 + 2 + int64_t{5} * 2 + 4;

  int32_t CompanyID = -1;
  int32_t CRSLocationID = -1;
  bool Selective = false;
  TDFSelectiveFeedInfo SelectiveFeedInfo;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
};

// One booking file sent to the server, content included.
class TDFFileSubmission : public TDFBaseAttributeFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFBaseAttributeFile::kMinStreamSize + 4 + 4 + 4 + 8;

  int32_t FeederCompanyID = -1;  // the data feeder's company from its settings
  int32_t CompanyID = -1;        // company of the file's location
  int32_t CRSLocationID = -1;
  platform::TMemoryStream FileData;  // empty while the feeder is offline

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
  // Replaces FileData with the whole of source (from its first byte).
  void LoadFileData(platform::TStream& source);
};

// A wanted file that failed to open or to be read.
class TDFErrorFile : public TDFBaseFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFBaseFile::kMinStreamSize + 4 + 2 + 2;

  int32_t CRSLocationID = 0;
  std::string Message;  // always sent empty
  std::string Folder;   // folder read from, with a trailing delimiter

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
};

// A file the server asked to be sent back.
class TDFSimpleFile : public ThvStreamableCollectionItem {
 public:
  static constexpr int64_t kMinStreamSize = 2 + 8;

  std::string Name;  // full path as the server gave it
  platform::TMemoryStream FileData;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Copies every field that source's class shares with this one; raises
  // EDFAssignError when source is not a TDFSimpleFile.
  virtual void Assign(const ThvStreamableCollectionItem& source);
};

// States of a file asked back.
enum class TDFSimpleFileState : uint8_t { None = 0, Read = 1, OpenFailed = 2 };

// A file asked back, with the server's reference and the outcome.
class TDFSimpleFileEx : public TDFSimpleFile {
 public:
  static constexpr int64_t kMinStreamSize = TDFSimpleFile::kMinStreamSize + 4 + 2;

  int32_t Reference = 0;  // set by the server, returned unchanged
  uint8_t State = 0;      // a TDFSimpleFileState; a word on the stream

  // Raises EhvStreamError for a state word that does not fit its byte.
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const ThvStreamableCollectionItem& source) override;
};

// A text searched for in the remark lines of a booking.
class TDFLocationPattern : public ThvStreamableCollectionItem {
 public:
  static constexpr int64_t kMinStreamSize = 2;

  std::string Pattern;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Raises EDFAssignError when source is not a TDFLocationPattern.
  void Assign(const ThvStreamableCollectionItem& source);
};

// An XPath rule of a location; only RulePath is used, the rest travels as is.
class TDFLocationRule : public ThvStreamableCollectionItem {
 public:
  static constexpr int64_t kMinStreamSize = 2 + 2 + 2;

  std::string RulePath;
  uint16_t RuleAction = 0;
  std::string RuleValue;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Raises EDFAssignError when source is not a TDFLocationRule.
  void Assign(const ThvStreamableCollectionItem& source);
};

// Typed access over a collection base: items are of class Item, and a count
// read from the stream is bounded by Item's smallest stream form.
template <class Item, class Base>
class TDFTypedCollection : public Base {
 public:
  // The item at index; raises std::out_of_range.
  Item& Items(int index) const { return static_cast<Item&>(ThvStreamableCollection::Items(index)); }
  Item& operator[](int index) const { return Items(index); }
  // A new item, appended and returned.
  Item& Add() { return static_cast<Item&>(ThvStreamableCollection::Add()); }

 protected:
  std::unique_ptr<ThvStreamableCollectionItem> CreateItem() override { return std::make_unique<Item>(); }
  int64_t MinItemSize() const override { return Item::kMinStreamSize; }
};

class TDFBaseFiles : public TDFTypedCollection<TDFBaseFile, ThvStreamableCollection> {};

// Wanted-file list; Queried travels before the count.
class TDFWantedFiles : public TDFTypedCollection<TDFWantedFile, TDFBaseFiles> {
 public:
  // The server answered the wanted-file query for this list.
  bool Queried = false;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Removes every item and resets Queried.
  void Clear() {
    ThvStreamableCollection::Clear();
    Queried = false;
  }
};

class TDFWantedFilesEx : public TDFTypedCollection<TDFWantedFileEx, TDFWantedFiles> {};
class TDFFileSubmissions : public TDFTypedCollection<TDFFileSubmission, TDFBaseFiles> {};
class TDFErrorFiles : public TDFTypedCollection<TDFErrorFile, TDFBaseFiles> {};
class TDFSimpleFiles : public TDFTypedCollection<TDFSimpleFile, ThvStreamableCollection> {};
class TDFSimpleFilesEx : public TDFTypedCollection<TDFSimpleFileEx, TDFSimpleFiles> {};
class TDFLocationPatterns : public TDFTypedCollection<TDFLocationPattern, ThvStreamableCollection> {};
class TDFLocationRules : public TDFTypedCollection<TDFLocationRule, ThvStreamableCollection> {};

}  // namespace kestrin::common
