#pragma once
// What the service and a capture job's worker process say to each other
// over their two pipes. Each message is a frame: its kind (one byte), the
// length of its body (4 bytes, little-endian) and the body.
//   service to worker: Job (the job's stream form, the one the post uses),
//     then Cancel (no body) at any time;
//   worker to service: Line (a priority byte and the text of a capture-log
//     line) and Dataset (a captured dataset's stream form) as the capture
//     goes, then once, last, Failed (the text of the error that ended the
//     capture) or Done (no body).
// The worker is outside input to the service: every length is checked
// before anything is kept, and the frames together take at most what a
// posted job holds.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"

namespace kestrin::datafeed {

enum class TWorkerFrame : uint8_t {
  Job = 'J',
  Cancel = 'C',
  Line = 'L',
  Dataset = 'D',
  Failed = 'F',
  Done = 'K',
};

inline constexpr std::size_t kWorkerFrameHeaderSize = 5;

// The header of a frame whose body is length bytes (at most 32 bits' worth).
std::string WorkerFrameHeader(TWorkerFrame kind, std::size_t length);
// The header and body of one frame.
std::string WorkerFrame(TWorkerFrame kind, std::string_view body);

// A worker's output that breaks the rules above; the message says how.
class ECaptureWorkerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Frames read as their bytes arrive, the frames together taking at most
// limit bytes (headers included).
class TWorkerFrameReader {
 public:
  using TOnFrame = std::function<void(TWorkerFrame kind, std::string& body)>;

  explicit TWorkerFrameReader(int64_t limit) : limit_(limit) {}
  // Takes the next bytes and hands each frame completed by them to
  // onFrame, in order. Raises ECaptureWorkerError for a frame past the
  // limit, as soon as its header is read.
  void Feed(std::string_view bytes, const TOnFrame& onFrame);
  // True while no part of a frame is waiting for its end.
  bool AtFrameStart() const { return header_.empty() && !inBody_; }

 private:
  const int64_t limit_;
  int64_t taken_ = 0;
  std::string header_;
  bool inBody_ = false;
  TWorkerFrame kind_ = TWorkerFrame::Job;
  uint32_t length_ = 0;
  std::string body_;
};

// The service's side of a worker's output: lines join log (their secrets
// hidden again) and datasets join job, each checked as the capture's own
// would be.
class TWorkerResults {
 public:
  // job and log must outlive this.
  TWorkerResults(common::TTWDatafeederCapture& job, common::TTWStreamLog& log);

  // Takes the next bytes of the worker's output. Raises
  // ECaptureWorkerError for a frame of another kind than a worker sends, a
  // line or dataset that does not read as one, a dataset that the job
  // cannot carry, output past what a posted job holds, or anything after
  // the last frame.
  void Feed(std::string_view bytes);
  // True once Failed or Done came.
  bool Ended() const { return ended_; }
  // The error of a Failed frame.
  const std::optional<std::string>& Failure() const { return failure_; }
  // True while output stopped inside a frame.
  bool MidFrame() const { return !reader_.AtFrameStart(); }

 private:
  void Take(TWorkerFrame kind, std::string& body);
  void TakeDataset(std::string& body);

  common::TTWDatafeederCapture& job_;
  common::TTWStreamLog& log_;
  TWorkerFrameReader reader_;
  int64_t jobSize_ = 0;  // the job's stream with the datasets taken so far
  bool ended_ = false;
  std::optional<std::string> failure_;
};

}  // namespace kestrin::datafeed
