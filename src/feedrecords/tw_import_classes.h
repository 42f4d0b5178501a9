#pragma once
// A capture job as it travels between the application server and the feeder:
// where to read (connector, connection text, credentials), what to read
// (requests), and what was read (compressed result sets and the capture log).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/compression.h"
#include "encoding/streamable.h"
#include "feedrecords/dataset_table.h"
#include "platform/stream.h"

namespace kestrin::common {

// A capture job that cannot be read or set up as given.
class ECaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Connector kinds (the job's ConnectorType).
inline constexpr uint8_t kConnectorInterbase = 0;
inline constexpr uint8_t kConnectorDBExpress = 1;
inline constexpr uint8_t kConnectorZeos6 = 2;
inline constexpr uint8_t kConnectorADO = 3;
inline constexpr uint8_t kConnectorFileSystem = 4;

// dbExpress drivers (the job's ConnectorSubType); 0 to 2 select nothing.
inline constexpr uint8_t kSubTypeDefault = 0;
inline constexpr uint8_t kSubTypeSQLServer = 3;
inline constexpr uint8_t kSubTypeODBC = 4;
inline constexpr uint8_t kSubTypeMySQLDirect = 5;

// Display name of a connector kind; an index out of range answers
// "GetConnectorTypeName: out of bounds" (nothing is raised).
std::string GetConnectorTypeName(uint8_t index);
// Display name of a dbExpress driver; an index out of range answers
// "GetConnectorSubTypeName: out of bounds".
std::string GetConnectorSubTypeName(uint8_t index);

// One request of a job; Name tags the result set it produces.
class TTWCaptureRequest : public TVersionedStreamable {
 public:
  std::string Name;

  void LoadVersion(ThvStreamInt& reader, uint16_t version) override;
  void SaveVersion(ThvStreamInt& writer, uint16_t version) override;
  // Copies every field the two requests' classes share.
  virtual void Assign(const TTWCaptureRequest& source);
};

// A query to run against a database.
class TTWSQLCaptureRequest : public TTWCaptureRequest {
 public:
  TTWSQLCaptureRequest() { Name = "DEFAULT"; }
  std::vector<std::string> SQL;  // the query text, line by line

  void LoadVersion(ThvStreamInt& reader, uint16_t version) override;
  void SaveVersion(ThvStreamInt& writer, uint16_t version) override;
  void Assign(const TTWCaptureRequest& source) override;
};

// A CSV file to read on the feeder's machine.
class TTWFileCaptureRequest : public TTWCaptureRequest {
 public:
  std::string FileName;
  std::string FieldDefinition;  // handed to the CSV reader

  void LoadVersion(ThvStreamInt& reader, uint16_t version) override;
  void SaveVersion(ThvStreamInt& writer, uint16_t version) override;
  void Assign(const TTWCaptureRequest& source) override;
};

// The requests of a job, all of one kind.
class TTWCaptureRequestList : public TStreamable {
 public:
  uint16_t Version = 1;

  // A new empty request of the list's kind.
  virtual std::unique_ptr<TTWCaptureRequest> CreateRequest() const = 0;
  // A new request, appended and returned.
  TTWCaptureRequest& Add();
  int Count() const { return static_cast<int>(requests_.size()); }
  // The request at index; raises std::out_of_range.
  TTWCaptureRequest& Items(int index) const;
  void Clear() { requests_.clear(); }

  // Clears, keeps the version read, then reads each request as CreateRequest
  // makes it; the count is checked against the bytes left.
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Copies the version and each request.
  void Assign(const TTWCaptureRequestList& source);

 private:
  std::vector<std::unique_ptr<TTWCaptureRequest>> requests_;
};

class TTWSQLCaptureRequestList : public TTWCaptureRequestList {
 public:
  std::unique_ptr<TTWCaptureRequest> CreateRequest() const override;
};

class TTWFileCaptureRequestList : public TTWCaptureRequestList {
 public:
  std::unique_ptr<TTWCaptureRequest> CreateRequest() const override;
};

// The largest stream of a whole capture job that is posted back: a 64 MiB
// frame less room for the call's other fields.
inline constexpr int64_t kMaxCapturePostSize = int64_t{63} << 20;

// One captured result set: its rows in the captured table format, compressed.
class TTWCapturedDataset : public TStreamable {
 public:
  uint16_t Version = 1;
  std::string Name = "DEFAULT";  // the request tag it answers
  int32_t RecordCount = 0;
  int32_t DataSize = 0;  // size of the table before compression
  platform::TMemoryStream Data;

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const TTWCapturedDataset& source);

  // Empties Data; when dataSet is present and active, writes its fields and
  // records as a captured table, sets RecordCount and DataSize, and stores the
  // table bzip2-compressed in Data (progress is told as it goes and may
  // raise to end it). Raises EDataTableError for a data set wider than the
  // table allows and ECapturedTableTooLarge for one larger than
  // kMaxCapturedTableSize.
  void LoadFromDataSet(TCaptureDataSet* dataSet, const TBZip2Progress& progress = {});
  // The table held in Data, decompressed and decoded; raises EDataTableError,
  // EBZip2Error or EReadError for data that is not a captured table,
  // EDataTableError for a DataSize below 0 or above kMaxCapturedTableSize,
  // and EBZip2Error when Data expands beyond DataSize.
  TDataTable ReadTable() const;
};

// The result sets of a job.
class TTWCapturedDatasetList : public TStreamable {
 public:
  uint16_t Version = 1;

  // A new dataset, appended and returned.
  TTWCapturedDataset& Add();
  int Count() const { return static_cast<int>(datasets_.size()); }
  // The dataset at index; raises std::out_of_range.
  TTWCapturedDataset& Items(int index) const;
  void Clear() { datasets_.clear(); }

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  void Assign(const TTWCapturedDatasetList& source);

 private:
  std::vector<std::unique_ptr<TTWCapturedDataset>> datasets_;
};

// A capture job.
class TTWDatafeederCapture : public TStreamable {
 public:
  // The version written; a job of version 1 carries no log.
  static constexpr uint16_t kVersion = 2;

  // An SQL request list, an empty dataset list and an empty log.
  TTWDatafeederCapture();

  int32_t CompanyID = 0;     // returned as received
  int32_t DefinitionID = 0;  // returned as received
  uint8_t ConnectorType() const { return connectorType_; }
  // Replaces the request list by a new, empty one of the matching kind (file
  // requests for kConnectorFileSystem, SQL requests otherwise), every time.
  void SetConnectorType(uint8_t value);
  uint8_t ConnectorSubType = 0;
  std::string ConnectionString;
  std::string UserName;
  std::string Password;
  // May be null after a load that found none.
  std::unique_ptr<TTWCaptureRequestList> Requests;
  std::unique_ptr<TTWCapturedDatasetList> Datasets;
  platform::TMemoryStream Log;  // the capture log, bzip2-compressed

  // Raises ECaptureError for a connector type or sub-type word that does not
  // fit its byte, EReadError when the bytes end early.
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
  // Copies every field; the connector type goes through its setter first.
  void Assign(const TTWDatafeederCapture& source);

 private:
  uint8_t connectorType_ = kConnectorInterbase;
};

}  // namespace kestrin::common
