#pragma once
// Our CSV reader for file captures: a field definition in our own syntax
// ("NAME:TYPE[:WIDTH]", separated by commas; docs/capture.md) and a data set
// that reads the file's records one at a time into captured-table rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_cancel.h"
#include "feedrecords/dataset_table.h"

namespace kestrin::datafeed {

// The longest record the reader takes (quoted values may span lines).
inline constexpr std::size_t kMaxCsvRecordSize = std::size_t{1} << 20;

// The field definitions of a definition text; raises common::ECaptureError
// naming the entry that is not understood.
std::vector<common::TTableFieldDef> ParseCsvFieldDefinition(std::string_view definition);

// A regular file opened read-only, read through a buffer of its own.
class TCsvFile {
 public:
  // nullopt when nothing exists at path; raises std::runtime_error when it
  // cannot be opened or is not a regular file (a folder, a FIFO, a device):
  // the open itself never waits for a writer.
  static std::optional<TCsvFile> Open(const std::string& path);
  int64_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  // The file's bytes from the start; a read error raises std::runtime_error.
  std::streambuf& Buffer() { return *buffer_; }

 private:
  TCsvFile(std::string path, int64_t size, std::unique_ptr<std::streambuf> buffer)
      : path_(std::move(path)), size_(size), buffer_(std::move(buffer)) {}
  std::string path_;
  int64_t size_;
  std::unique_ptr<std::streambuf> buffer_;
};

// The records of a CSV file after its header line, typed by the field
// definitions. ReadRecord raises common::ECaptureError for a value that does
// not match its field, a record with more values than fields, or a record
// longer than kMaxCsvRecordSize; missing trailing values and empty values
// are null. With a cancel, every record read first looks at it and raises
// ECaptureCancelled once the capture is cancelled.
class TCsvDataSet : public common::TCaptureDataSet {
 public:
  TCsvDataSet(TCsvFile file, std::vector<common::TTableFieldDef> fields, const TCaptureCancel* cancel = nullptr);
  bool Active() const override { return true; }
  const std::vector<common::TTableFieldDef>& FieldDefs() const override { return fields_; }
  bool ReadRecord(common::TTableRow& row) override;

 private:
  // The next record's values; false at the end of the file.
  bool ReadValues();

  TCsvFile file_;
  std::vector<common::TTableFieldDef> fields_;
  const TCaptureCancel* cancel_;
  std::vector<std::string> values_;
  std::vector<bool> quoted_;
  int64_t line_ = 0;        // lines read so far
  int64_t recordLine_ = 0;  // where the current record starts
  bool headerSkipped_ = false;
};

}  // namespace kestrin::datafeed
