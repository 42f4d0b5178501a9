#pragma once
// What the capture processor needs of the program that runs it (the data
// feeder): the clock of the capture logs, the service log, the post of a
// finished job, whether it is stopping, and where CSV files named the Windows
// way lie. Capture knows nothing more of the feeder.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "feedrecords/tw_import_classes.h"
#include "logging/hv_log.h"
#include "platform/date_time.h"

namespace kestrin::datafeed {

// The local path of a file the server names ("C:\Exports\a.csv"); raises
// std::runtime_error with a message saying why there is none.
using TCapturePathMap = std::function<std::string(std::string_view serverPath)>;

class ICaptureHost {
 public:
  virtual ~ICaptureHost() = default;

  // The clock stamped on the capture logs' lines.
  virtual const platform::Clock& Clock() const = 0;
  // A line of the service log.
  virtual void Log(const std::string& text, common::THvLogType type, common::THvLogPriority priority) = 0;
  // Sends a finished job to the application server; raises when it fails.
  virtual void PostCaptureResults(common::TTWDatafeederCapture& job) = 0;
  // True when e, raised by PostCaptureResults, is the server's answer
  // refusing the call (the connection is sound).
  virtual bool IsServerRefusal(const std::exception& e) = 0;
  // True once the host is being stopped.
  virtual bool Stopping() = 0;
  // The mapping of Windows paths in force now.
  virtual TCapturePathMap CapturePaths() = 0;
};

}  // namespace kestrin::datafeed
