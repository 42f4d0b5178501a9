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
// The longest body a frame's 4-byte length can tell.
inline constexpr uint64_t kMaxWorkerFrameBody = 0xFFFFFFFFu;

// A frame that breaks the rules above; the message says how.
class ECaptureWorkerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The header of a frame whose body is length bytes; raises
// ECaptureWorkerError for a length of 4 GiB or more, which the header
// cannot tell.
std::string WorkerFrameHeader(TWorkerFrame kind, uint64_t length);
// The header and body of one frame; raises as WorkerFrameHeader does.
std::string WorkerFrame(TWorkerFrame kind, std::string_view body);

// Frames written to a descriptor, each whole: its header and body go under
// one lock, so frames that several threads send never mix.
class TWorkerFrameWriter {
 public:
  explicit TWorkerFrameWriter(int fd) : fd_(fd) {}
  // Writes one frame, waiting for room; false when it could not go whole
  // (the reader is gone), and so at once for every frame after such a one.
  // Raises ECaptureWorkerError for a body of 4 GiB or more.
  bool Send(TWorkerFrame kind, std::string_view body);

 private:
  const int fd_;
  std::mutex mutex_;
  bool failed_ = false;  // under mutex_
};

// Frames read as their bytes arrive, the frames together taking at most
// limit bytes (headers included).
class TWorkerFrameReader {
 public:
  // Answers whether to read on after this frame.
  using TOnFrame = std::function<bool(TWorkerFrame kind, std::string& body)>;

  explicit TWorkerFrameReader(int64_t limit) : limit_(limit) {}
  // Takes the next bytes and hands each frame completed by them to
  // onFrame, in order, until onFrame answers false: the bytes after that
  // frame are not looked at. Raises ECaptureWorkerError for a frame past
  // the limit, as soon as its header is read.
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

  // Takes the next bytes of the worker's output; once Failed or Done came,
  // nothing more is read (a process the worker started may still hold its
  // pipe and write). Raises ECaptureWorkerError for a frame of another kind
  // than a worker sends, a line or dataset that does not read as one, a
  // dataset that the job cannot carry, or output past what a posted job
  // holds.
  void Feed(std::string_view bytes);
  // True once Failed or Done came.
  bool Ended() const { return ended_; }
  // The error of a Failed frame.
  const std::optional<std::string>& Failure() const { return failure_; }
  // True while output stopped inside a frame.
  bool MidFrame() const { return !reader_.AtFrameStart(); }

 private:
  // Answers whether more may follow.
  bool Take(TWorkerFrame kind, std::string& body);
  void TakeDataset(std::string& body);

  common::TTWDatafeederCapture& job_;
  common::TTWStreamLog& log_;
  TWorkerFrameReader reader_;
  int64_t jobSize_ = 0;  // the job's stream with the datasets taken so far
  bool ended_ = false;
  std::optional<std::string> failure_;
};

}  // namespace kestrin::datafeed
