#pragma once
// The data sources of a capture job: the base module runs the job (connect,
// every request, disconnect) and writes its capture log; the back ends do the
// source-specific work: the InterBase/Firebird client, dbExpress drivers by
// sub-type, ADO connection strings, and CSV files read by our own reader.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_cancel.h"
#include "capture/capture_host.h"
#include "feedrecords/dataset_table.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "platform/db_driver.h"

namespace kestrin::datafeed {

// The text before the first ':'; "LOCALHOST" when there is none.
std::string HostOf(std::string_view text);
// The text after the first ':'; the whole text when there is none.
std::string DatabaseOf(std::string_view text);
// text with the value of every password key ("Password=", "PWD=", any letter
// case) replaced by asterisks, as a connection string writes it: a value in
// braces or quotes whole, the job's password or a password of its connection
// string where the value starts with one, else up to the next ';' or line
// end. Other text is left as it is, so no fixed text is garbled by a short
// password.
std::string HideSecrets(const common::TTWDatafeederCapture& job, std::string text);

// The room a capture log keeps in a posted job: the datasets of a job take
// at most common::kMaxCapturePostSize less this.
inline constexpr int64_t kCaptureLogReserve = int64_t{1} << 20;
// The bytes the job's stream takes as it is now.
int64_t CaptureStreamSize(common::TTWDatafeederCapture& job);

// An InterBase connection string: the database, and the code page of its
// CHARACTER SET NONE text, named by a last ";CodePage=NAME" (any letter case)
// and Windows-1252 when there is none.
struct TInterBaseConnection {
  std::string Database;
  std::string CodePage;
};
TInterBaseConnection ParseInterBaseConnection(std::string_view text);

class TdmDFCapture {
 public:
  // log and cancel must outlive the module; job may be null (then Execute
  // does nothing).
  TdmDFCapture(common::TTWStreamLog& log, common::TTWDatafeederCapture* job, TCaptureCancel& cancel);
  virtual ~TdmDFCapture() = default;
  TdmDFCapture(const TdmDFCapture&) = delete;
  TdmDFCapture& operator=(const TdmDFCapture&) = delete;

  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void CaptureRequest(common::TTWCaptureRequest& request) = 0;
  // Appends a dataset named after request, filled from dataSet. The dataset
  // joins the job only once it is complete. Raises common::ECaptureError
  // ("Query for request tag ... exceeds ...", "File ... exceeds ...") when
  // the table passes common::kMaxCapturedTableSize or the job's datasets
  // would pass what a posted job holds, and ECaptureCancelled when the
  // capture is cancelled while it compresses.
  virtual void AddDataset(const common::TTWCaptureRequest& request, common::TCaptureDataSet& dataSet);
  // Connects, captures every request in order and disconnects, logging each
  // step; a failing request disconnects and raises on.
  virtual void Execute();
  // Called with each dataset once it has joined the job.
  void SetOnDatasetAdded(std::function<void(common::TTWCapturedDataset&)> onAdded) {
    onDatasetAdded_ = std::move(onAdded);
  }

 protected:
  // A line at the priority Normal, with the secrets hidden.
  void Log(const std::string& text);
  // Raises ECaptureCancelled when the capture was cancelled.
  void CheckCancelled() const;
  bool HasJob() const { return job_ != nullptr; }
  common::TTWDatafeederCapture& Job() { return *job_; }
  common::TTWStreamLog& CaptureLog() { return log_; }
  TCaptureCancel& Cancel() { return cancel_; }

 private:
  common::TTWStreamLog& log_;
  common::TTWDatafeederCapture* job_;
  TCaptureCancel& cancel_;
  std::function<void(common::TTWCapturedDataset&)> onDatasetAdded_;
};

// The data source of a job whose connector reaches a database engine
// (InterBase, dbExpress, ADO), run in the calling process; raises
// common::ECaptureError for any other connector.
std::unique_ptr<TdmDFCapture> CreateEngineDataSource(common::TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                                     TCaptureCancel& cancel);
// The error of a connector without a data source.
common::ECaptureError UnsupportedConnector(const common::TTWDatafeederCapture& job);

// A driver cursor as the captured table's row source; every 4096 rows it
// looks at cancel and raises ECaptureCancelled once the capture is cancelled.
class TCursorDataSet : public common::TCaptureDataSet {
 public:
  TCursorDataSet(platform::IDbCursor& cursor, const TCaptureCancel& cancel);
  bool Active() const override { return true; }
  const std::vector<common::TTableFieldDef>& FieldDefs() const override { return fields_; }
  bool ReadRecord(common::TTableRow& row) override;

 private:
  platform::IDbCursor& cursor_;
  const TCaptureCancel& cancel_;
  std::vector<common::TTableFieldDef> fields_;
  std::vector<platform::TDbValue> values_;
  uint64_t rows_ = 0;
};

// The back ends that run SQL requests through a driver connection: each
// opens its connection its own way; the request loop is shared.
class TdmDFCaptureSql : public TdmDFCapture {
 public:
  using TdmDFCapture::TdmDFCapture;
  ~TdmDFCaptureSql() override;

  void Connect() override;
  void Disconnect() override;
  void CaptureRequest(common::TTWCaptureRequest& request) override;

 protected:
  // A new open connection for the job; raises on failure.
  virtual std::unique_ptr<platform::IDbConnection> OpenConnection() = 0;

 private:
  std::unique_ptr<platform::IDbConnection> connection_;
};

// Connector 0: a Firebird database through its client library.
class TdmDFCapture_IBO : public TdmDFCaptureSql {
 public:
  using TdmDFCaptureSql::TdmDFCaptureSql;

 protected:
  std::unique_ptr<platform::IDbConnection> OpenConnection() override;
};

// Connector 1: the driver chosen by the job's sub-type.
class TdmDFCapture_DBExpress : public TdmDFCaptureSql {
 public:
  using TdmDFCaptureSql::TdmDFCaptureSql;
  void Connect() override;
  // The connection parameters built from the job, in order.
  static std::vector<std::string> ConnectionParams(const common::TTWDatafeederCapture& job);

 protected:
  std::unique_ptr<platform::IDbConnection> OpenConnection() override;
};

// Connector 3: an OLE DB connection string, translated for ODBC.
class TdmDFCapture_ADO : public TdmDFCaptureSql {
 public:
  using TdmDFCaptureSql::TdmDFCaptureSql;
  // The ODBC connection string for an OLE DB one; raises
  // std::runtime_error naming a provider without a translation.
  static std::string TranslateConnectionString(std::string_view oleDb);

 protected:
  std::unique_ptr<platform::IDbConnection> OpenConnection() override;
};

// Connector 4: CSV files read by our own reader. A file named the Windows
// way ("C:\Exports\a.csv", "\\host\share\a.csv") is read from the
// folder [Paths] maps its drive or share to, as location folders are.
class TdmDFCapture_Fs : public TdmDFCapture {
 public:
  using TdmDFCapture::TdmDFCapture;
  void Connect() override {}
  void Disconnect() override {}
  void CaptureRequest(common::TTWCaptureRequest& request) override;
  // The mapping of the files' names; none takes each name as a local path.
  void SetPathMap(TCapturePathMap paths) { paths_ = std::move(paths); }

 private:
  TCapturePathMap paths_;
};

}  // namespace kestrin::datafeed
