/*
 * Reads, writes and copies capture jobs and their parts in their stream form. A job streams its
 * header fields, then an optional request list and an optional dataset list, each behind a boolean
 * flag, then the compressed log. Both lists share one helper pair that writes a version word and a
 * count before their entries. The connector type decides which request class the list makes, so it
 * is set before requests are read or copied. A captured dataset keeps its table bzip2-compressed
 * in Data, with the uncompressed size in DataSize, which ReadTable uses to bound decompression.
 */
#include "feedrecords/tw_import_classes.h"

#include <algorithm>
#include <array>

#include "encoding/compression.h"
#include "feedrecords/data_feed_shared.h"

namespace kestrin::common {

namespace {

using platform::TMemoryStream;

// Indexed by connector type; GetConnectorTypeName checks the index against this table's size.
constexpr std::array<const char*, 5> kConnectorTypeNames = {"Interbase", "DBExpress", "Zeos 6", "ADO", "FileSystem"};
// Indexed by sub-type; entries 3 to 5 line up with kSubTypeSQLServer, kSubTypeODBC and
// kSubTypeMySQLDirect.
constexpr std::array<const char*, 6> kConnectorSubTypeNames = {"Default",    "ODBC", "ADO",
                                                               "SQL Server", "ODBC", "My SQL Direct"};

// Smallest stream forms, bounding counts read from the wire.
constexpr int64_t kMinRequestSize = 2 + 2;              // version, empty name
// For example, a dataset with an empty name and no data takes 2 + 2 + 4 + 4 + 2 = 14 bytes, so a
// count of 1000 claims at least 14000 bytes left.
constexpr int64_t kMinDatasetSize = 2 + 2 + 4 + 4 + 2;  // version, name, counts, empty data

// Both a negative index and one at or past count raise, with the index in the message.
void CheckIndex(int index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}

// A connector word from the wire kept in a byte: a larger value would select
// another connector, so it is refused.
uint8_t ConnectorByte(uint16_t word, const char* what) {
  // For example, word 260 raises here rather than becoming byte 4, the file-system connector.
  if (word > 0xFF) {
    throw ECaptureError(std::string("Capture job: ") + what + " " + std::to_string(word) +
                        " is out of range (0 to 255)");
  }
  return static_cast<uint8_t>(word);
}

// The stream form of both capture lists: version word, Integer count, then
// each entry; the count is checked against the bytes left before anything is
// made. Entries read so far stay in the list when a later one fails.
template <class T, class MakeEntry>
void LoadOwnedList(ThvStreamInt& reader, uint16_t& version, std::vector<std::unique_ptr<T>>& entries,
                   int64_t minEntrySize, MakeEntry makeEntry) {
  // The version is stored even when the count turns out zero or negative.
  version = reader.ReadWord();
  int32_t count = reader.ReadInteger();
  // A count of zero or less reads no entries and leaves the list as the caller had it.
  if (count <= 0) return;
  // Checked before reserve, so a huge count from damaged bytes raises instead of allocating.
  reader.CheckCount(count, minEntrySize);
  entries.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // makeEntry decides each entry's class, so a request list gets SQL or file requests as its
    // CreateRequest makes them.
    std::unique_ptr<T> entry = makeEntry();
    entry->LoadFromStream(reader);
    // An entry is pushed only after a full load; one whose load throws is freed by its unique_ptr
    // and never joins the list.
    entries.push_back(std::move(entry));
  }
}

template <class T>
void SaveOwnedList(ThvStreamInt& writer, uint16_t version, const std::vector<std::unique_ptr<T>>& entries) {
  writer.WriteWord(version);
  // Written as a 32-bit integer, the same width LoadOwnedList reads.
  writer.WriteInteger(static_cast<int32_t>(entries.size()));
  for (const auto& entry : entries) entry->SaveToStream(writer);
}

}  // namespace

std::string GetConnectorTypeName(uint8_t index) {
  if (index >= kConnectorTypeNames.size()) return "GetConnectorTypeName: out of bounds";
  return kConnectorTypeNames[index];
}

std::string GetConnectorSubTypeName(uint8_t index) {
  if (index >= kConnectorSubTypeNames.size()) return "GetConnectorSubTypeName: out of bounds";
  return kConnectorSubTypeNames[index];
}

// ---- requests ----

void TTWCaptureRequest::LoadVersion(ThvStreamInt& reader, uint16_t /*version*/) { Name = reader.ReadString(); }

void TTWCaptureRequest::SaveVersion(ThvStreamInt& writer, uint16_t /*version*/) { writer.WriteString(Name); }

void TTWCaptureRequest::Assign(const TTWCaptureRequest& source) { Name = source.Name; }

// SQL is cleared first, so lines from an earlier load never mix with those read. Each line is a
// string of at least 2 bytes, which bounds the count.
void TTWSQLCaptureRequest::LoadVersion(ThvStreamInt& reader, uint16_t version) {
  TTWCaptureRequest::LoadVersion(reader, version);
  SQL.clear();
  int32_t lines = reader.ReadInteger();
  if (lines <= 0) return;
  reader.CheckCount(lines, 2);
  SQL.reserve(static_cast<std::size_t>(lines));
  for (int32_t i = 0; i < lines; ++i) SQL.push_back(reader.ReadString());
}

void TTWSQLCaptureRequest::SaveVersion(ThvStreamInt& writer, uint16_t version) {
  TTWCaptureRequest::SaveVersion(writer, version);
  writer.WriteInteger(static_cast<int32_t>(SQL.size()));
  for (const auto& line : SQL) writer.WriteString(line);
}

// Only an SQL source brings its lines; any other request class copies just Name and leaves SQL as
// it was.
void TTWSQLCaptureRequest::Assign(const TTWCaptureRequest& source) {
  TTWCaptureRequest::Assign(source);
  if (const auto* src = dynamic_cast<const TTWSQLCaptureRequest*>(&source)) SQL = src->SQL;
}

void TTWFileCaptureRequest::LoadVersion(ThvStreamInt& reader, uint16_t version) {
  TTWCaptureRequest::LoadVersion(reader, version);
  FileName = reader.ReadString();
  FieldDefinition = reader.ReadString();
}

void TTWFileCaptureRequest::SaveVersion(ThvStreamInt& writer, uint16_t version) {
  TTWCaptureRequest::SaveVersion(writer, version);
  writer.WriteString(FileName);
  writer.WriteString(FieldDefinition);
}

// Only a file source brings FileName and FieldDefinition; any other class copies just Name.
void TTWFileCaptureRequest::Assign(const TTWCaptureRequest& source) {
  TTWCaptureRequest::Assign(source);
  if (const auto* src = dynamic_cast<const TTWFileCaptureRequest*>(&source)) {
    FileName = src->FileName;
    FieldDefinition = src->FieldDefinition;
  }
}

// CreateRequest makes the entry, so the list's subclass decides its class.
TTWCaptureRequest& TTWCaptureRequestList::Add() {
  requests_.push_back(CreateRequest());
  return *requests_.back();
}

TTWCaptureRequest& TTWCaptureRequestList::Items(int index) const {
  CheckIndex(index, requests_.size());
  return *requests_[static_cast<std::size_t>(index)];
}

// Clear comes first, so a load replaces the entries rather than appending, and Version takes the
// value read.
void TTWCaptureRequestList::LoadFromStream(ThvStreamInt& reader) {
  Clear();
  LoadOwnedList(reader, Version, requests_, kMinRequestSize, [this] { return CreateRequest(); });
}

void TTWCaptureRequestList::SaveToStream(ThvStreamInt& writer) { SaveOwnedList(writer, Version, requests_); }

// The self check matters: Clear would otherwise free the entries before they are copied. Each copy
// is made by this list's CreateRequest, so copying from a list of another kind keeps only the
// Names.
void TTWCaptureRequestList::Assign(const TTWCaptureRequestList& source) {
  if (&source == this) return;
  Clear();
  Version = source.Version;
  for (const auto& request : source.requests_) Add().Assign(*request);
}

std::unique_ptr<TTWCaptureRequest> TTWSQLCaptureRequestList::CreateRequest() const {
  return std::make_unique<TTWSQLCaptureRequest>();
}

std::unique_ptr<TTWCaptureRequest> TTWFileCaptureRequestList::CreateRequest() const {
  return std::make_unique<TTWFileCaptureRequest>();
}

// ---- datasets ----

void TTWCapturedDataset::LoadFromStream(ThvStreamInt& reader) {
  Version = reader.ReadWord();
  Name = reader.ReadString();
  RecordCount = reader.ReadInteger();
  DataSize = reader.ReadInteger();
  reader.ReadStream(Data);
  // Rewound so a later reader starts at the first compressed byte.
  Data.SetPosition(0);
}

void TTWCapturedDataset::SaveToStream(ThvStreamInt& writer) {
  writer.WriteWord(Version);
  writer.WriteString(Name);
  writer.WriteInteger(RecordCount);
  writer.WriteInteger(DataSize);
  writer.WriteStream(Data);
}

void TTWCapturedDataset::Assign(const TTWCapturedDataset& source) {
  if (&source == this) return;
  Version = source.Version;
  Name = source.Name;
  RecordCount = source.RecordCount;
  DataSize = source.DataSize;
  CopyStreamData(Data, source.Data);
}

void TTWCapturedDataset::LoadFromDataSet(TCaptureDataSet* dataSet, const TBZip2Progress& progress) {
  Data.Clear();
  // Data is already empty here, so an absent or inactive data set leaves RecordCount and DataSize
  // at their old values.
  if (dataSet == nullptr || !dataSet->Active()) return;
  TMemoryStream table;
  // The number WriteDataTable returns becomes RecordCount.
  RecordCount = WriteDataTable(*dataSet, table);
  // The table is at most kMaxCapturedTableSize bytes: its size fits 32 bits.
  static_assert(kMaxCapturedTableSize <= INT32_MAX);
  // Taken before compressing, because ReadTable needs the uncompressed size to bound
  // decompression.
  DataSize = static_cast<int32_t>(table.Size());
  CompressStream(table, Data, kBZip2BlockSizeIndex, 0, progress);
  Data.SetPosition(0);
}

TDataTable TTWCapturedDataset::ReadTable() const {
  // A table never expands beyond the size recorded with it, and no captured
  // table is larger than the encoder writes.
  if (DataSize < 0 || DataSize > kMaxCapturedTableSize) {
    throw EDataTableError("Captured table size " + std::to_string(DataSize) + " is outside 0 to " +
                          std::to_string(kMaxCapturedTableSize) + " bytes");
  }
  // Data is copied into its own stream, so this const method leaves Data's position unchanged.
  TMemoryStream compressed(Data.Bytes());
  TMemoryStream table;
  // DataSize is the limit, so data that expands further than the recorded size fails instead of
  // growing the table.
  DecompressStream(compressed, table, 0, {}, DataSize);
  table.SetPosition(0);
  return ReadDataTable(table);
}

TTWCapturedDataset& TTWCapturedDatasetList::Add() {
  datasets_.push_back(std::make_unique<TTWCapturedDataset>());
  return *datasets_.back();
}

TTWCapturedDataset& TTWCapturedDatasetList::Items(int index) const {
  CheckIndex(index, datasets_.size());
  return *datasets_[static_cast<std::size_t>(index)];
}

void TTWCapturedDatasetList::LoadFromStream(ThvStreamInt& reader) {
  Clear();
  LoadOwnedList(reader, Version, datasets_, kMinDatasetSize, [] { return std::make_unique<TTWCapturedDataset>(); });
}

void TTWCapturedDatasetList::SaveToStream(ThvStreamInt& writer) { SaveOwnedList(writer, Version, datasets_); }

void TTWCapturedDatasetList::Assign(const TTWCapturedDatasetList& source) {
  if (&source == this) return;
  Clear();
  Version = source.Version;
  for (const auto& dataset : source.datasets_) Add().Assign(*dataset);
}

// ---- the job ----

TTWDatafeederCapture::TTWDatafeederCapture()
    : Requests(std::make_unique<TTWSQLCaptureRequestList>()), Datasets(std::make_unique<TTWCapturedDatasetList>()) {}

// Every call drops any requests held, even when the type is unchanged; LoadFromStream and Assign
// rely on this to start from an empty list of the right kind.
void TTWDatafeederCapture::SetConnectorType(uint8_t value) {
  connectorType_ = value;
  if (value == kConnectorFileSystem) {
    Requests = std::make_unique<TTWFileCaptureRequestList>();
  } else {
    Requests = std::make_unique<TTWSQLCaptureRequestList>();
  }
}

void TTWDatafeederCapture::LoadFromStream(ThvStreamInt& reader) {
  Log.Clear();
  uint16_t version = reader.ReadWord();
  CompanyID = reader.ReadInteger();
  DefinitionID = reader.ReadInteger();
  // Set before the requests are read, so the list reads them as file requests for type 4 and as
  // SQL requests for any other type.
  SetConnectorType(ConnectorByte(reader.ReadWord(), "connector type"));
  ConnectorSubType = ConnectorByte(reader.ReadWord(), "connector sub-type");
  ConnectionString = reader.ReadString();
  UserName = reader.ReadString();
  Password = reader.ReadString();
  // With a false flag the request list stays the empty one SetConnectorType made, while the
  // dataset list keeps whatever it held.
  if (reader.ReadBoolean()) {
    if (!Requests) SetConnectorType(connectorType_);
    Requests->LoadFromStream(reader);
  }
  if (reader.ReadBoolean()) {
    if (!Datasets) Datasets = std::make_unique<TTWCapturedDatasetList>();
    Datasets->LoadFromStream(reader);
  }
  // A version 1 job ends here; Log was cleared at the start, so it stays empty.
  if (version > 1) {
    reader.ReadStream(Log);
    Log.SetPosition(0);
  }
}

void TTWDatafeederCapture::SaveToStream(ThvStreamInt& writer) {
  // Always writes kVersion, so the log follows even when it is empty.
  writer.WriteWord(kVersion);
  writer.WriteInteger(CompanyID);
  writer.WriteInteger(DefinitionID);
  writer.WriteWord(connectorType_);
  writer.WriteWord(ConnectorSubType);
  writer.WriteString(ConnectionString);
  writer.WriteString(UserName);
  writer.WriteString(Password);
  // A null list is written as a false flag, which a load reads back as no list.
  writer.WriteBoolean(Requests != nullptr);
  if (Requests) Requests->SaveToStream(writer);
  writer.WriteBoolean(Datasets != nullptr);
  if (Datasets) Datasets->SaveToStream(writer);
  writer.WriteStream(Log);
}

void TTWDatafeederCapture::Assign(const TTWDatafeederCapture& source) {
  if (&source == this) return;
  // Set first because it replaces Requests by an empty list of the source's kind, which the copy
  // below fills.
  SetConnectorType(source.connectorType_);
  CompanyID = source.CompanyID;
  DefinitionID = source.DefinitionID;
  ConnectorSubType = source.ConnectorSubType;
  ConnectionString = source.ConnectionString;
  UserName = source.UserName;
  Password = source.Password;
  if (source.Requests) {
    Requests->Assign(*source.Requests);
  } else {
    // A null source list leaves this job with no request list.
    Requests.reset();
  }
  if (source.Datasets) {
    if (!Datasets) Datasets = std::make_unique<TTWCapturedDatasetList>();
    Datasets->Assign(*source.Datasets);
  } else {
    Datasets.reset();
  }
  CopyStreamData(Log, source.Log);
}

}  // namespace kestrin::common
