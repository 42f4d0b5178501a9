#pragma once
// Capture jobs for the fake application server: read from a jobs file a
// person writes (the connector, its connection settings and named requests
// of each job), and the jobs the service posts back told as text: their
// datasets with fields and rows, and their capture logs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace kestrin::testing {

// A capture job the server hands out for its company and capture definition
// numbers ("GetAwaitingCapture").
struct TFakeCaptureJob {
  int32_t CompanyID = 0;
  int32_t DefinitionID = 0;
  std::string Bytes;  // the job's stream form
};

// The format of a capture-jobs file, for --help.
std::string FakeCaptureJobsHelp();

// Reads the jobs of a capture-jobs file (FakeCaptureJobsHelp). Raises
// std::runtime_error naming the line that is not understood.
std::vector<TFakeCaptureJob> ParseFakeCaptureJobs(const std::string& text);

// The texts of a capture log saved compressed in a job, in order.
std::vector<std::string> CaptureLogTexts(const platform::TMemoryStream& compressed);

// A posted capture job told as lines: the job, each dataset with its fields
// and at most maxRows of its rows, and its capture log. A part that cannot
// be read is told as such.
std::string DescribeCaptureResults(const std::string& bytes, int maxRows = 20);

}  // namespace kestrin::testing
