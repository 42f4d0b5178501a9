/*
 * Frames the pipe traffic between the service and a capture worker and checks what the worker
 * sends back. WorkerFrameHeader and WorkerFrame build frames, and TWorkerFrameWriter sends each
 * one whole. TWorkerFrameReader rebuilds frames from bytes that arrive split anywhere, counting
 * every header and body against one limit. TWorkerResults passes the worker's output through its
 * reader and, frame by frame, logs a line, adds a dataset to the job or records the end, taking
 * nothing after Failed or Done.
 */
#include "capture/capture_worker_protocol.h"

#include <algorithm>

#include "capture/capture_data_source.h"
#include "platform/fd_io.h"
#include "platform/format.h"

namespace kestrin::datafeed {

std::string WorkerFrameHeader(TWorkerFrame kind, uint64_t length) {
  if (length > kMaxWorkerFrameBody) {
    throw ECaptureWorkerError(
        platform::Format("A message of %s bytes is more than the 4 GiB a frame can carry", {std::to_string(length)}));
  }
  std::string header(1, static_cast<char>(kind));
  // Low byte first: a length of 300 (0x12C) gives the bytes 0x2C, 0x01, 0x00, 0x00 after the kind
  // byte.
  for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((length >> shift) & 0xFF);
  return header;
}

std::string WorkerFrame(TWorkerFrame kind, std::string_view body) {
  std::string frame = WorkerFrameHeader(kind, body.size());
  frame += body;
  return frame;
}

bool TWorkerFrameWriter::Send(TWorkerFrame kind, std::string_view body) {
  // Built before the lock, so a body that is too long raises without touching the descriptor or
  // failed_.
  const std::string header = WorkerFrameHeader(kind, body.size());
  std::lock_guard lock(mutex_);
  if (failed_) return false;
  // The body is written only when the header went whole; once either write fails, failed_ stays
  // set and every later Send answers false.
  failed_ =
      !platform::WriteAll(fd_, header.data(), header.size()) || !platform::WriteAll(fd_, body.data(), body.size());
  return !failed_;
}

void TWorkerFrameReader::Feed(std::string_view bytes, const TOnFrame& onFrame) {
  while (!bytes.empty()) {
    if (!inBody_) {
      // A header may arrive split over several calls; header_ keeps its first bytes until all five
      // are here.
      const std::size_t take = std::min(kWorkerFrameHeaderSize - header_.size(), bytes.size());
      header_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (header_.size() < kWorkerFrameHeaderSize) return;
      kind_ = static_cast<TWorkerFrame>(header_[0]);
      length_ = 0;
      // Reads bytes 4 down to 1, undoing the writer's low-byte-first order: 0x2C 0x01 0x00 0x00
      // gives 300.
      for (int i = 4; i >= 1; --i) length_ = (length_ << 8) | static_cast<uint8_t>(header_[i]);
      header_.clear();
      // Checked before a byte of the body is kept.
      taken_ += static_cast<int64_t>(kWorkerFrameHeaderSize);
      // Compared as length_ against limit_ - taken_ rather than as a sum, so the check itself
      // cannot overflow; taken_ already counts this header.
      if (static_cast<int64_t>(length_) > limit_ - taken_) {
        throw ECaptureWorkerError(platform::Format("The capture process sent more than the %d MiB a posted job holds",
                                                   {static_cast<int32_t>(limit_ >> 20)}));
      }
      taken_ += length_;
      inBody_ = true;
      body_.clear();
      // What arrives is kept as it comes; a length alone reserves little.
      body_.reserve(std::min<std::size_t>(length_, std::size_t{1} << 20));
    }
    // Reached in the same pass once a header completes, so a frame with an empty body, such as
    // Done, is handed on even when its header ends the bytes.
    const std::size_t take = std::min<std::size_t>(length_ - body_.size(), bytes.size());
    body_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (body_.size() < length_) return;
    inBody_ = false;
    std::string body = std::move(body_);
    body_.clear();
    // Bytes after a frame that ends reading are dropped, not kept for a later call.
    if (!onFrame(kind_, body)) return;
  }
}

TWorkerResults::TWorkerResults(common::TTWDatafeederCapture& job, common::TTWStreamLog& log)
    : job_(job), log_(log), reader_(common::kMaxCapturePostSize) {
  // Datasets are added to this list, so it must exist; jobSize_ starts from the job's own stream
  // size, so the size check counts what the job already carries.
  if (!job_.Datasets) job_.Datasets = std::make_unique<common::TTWCapturedDatasetList>();
  jobSize_ = CaptureStreamSize(job_);
}

void TWorkerResults::Feed(std::string_view bytes) {
  if (ended_) return;
  reader_.Feed(bytes, [this](TWorkerFrame kind, std::string& body) { return Take(kind, body); });
}

bool TWorkerResults::Take(TWorkerFrame kind, std::string& body) {
  switch (kind) {
    case TWorkerFrame::Line: {
      // The first byte is the priority; any value above lpError is refused.
      if (body.empty() || static_cast<uint8_t>(body[0]) > static_cast<uint8_t>(common::THvLogPriority::lpError))
        throw ECaptureWorkerError("The capture process sent a log line without a priority");
      const auto priority = static_cast<common::THvLogPriority>(body[0]);
      log_.Log(HideSecrets(job_, body.substr(1)), priority);
      return true;
    }
    case TWorkerFrame::Dataset: TakeDataset(body); return true;
    case TWorkerFrame::Failed:
      ended_ = true;
      failure_ = HideSecrets(job_, body);
      return false;
    case TWorkerFrame::Done:
      if (!body.empty()) throw ECaptureWorkerError("The capture process sent its end with a body");
      ended_ = true;
      return false;
    // Job and Cancel go from service to worker only, so they break out to the error below, as does
    // any value the enum does not name.
    case TWorkerFrame::Job:
    case TWorkerFrame::Cancel: break;
  }
  throw ECaptureWorkerError(
      platform::Format("The capture process sent a message of an unknown kind (%d)", {static_cast<int32_t>(kind)}));
}

void TWorkerResults::TakeDataset(std::string& body) {
  // Taken before body is moved into the stream.
  const auto size = static_cast<int64_t>(body.size());
  common::TTWCapturedDataset dataset;
  platform::TMemoryStream bytes(std::move(body));
  try {
    dataset.LoadFromTStream(bytes);
  } catch (const std::exception& e) {
    throw ECaptureWorkerError("The capture process sent a dataset that does not read as one: " + std::string(e.what()));
  }
  // A body must hold exactly one dataset, with nothing after it.
  if (bytes.Remaining() != 0) throw ECaptureWorkerError("The capture process sent a dataset with bytes after it");
  if (dataset.RecordCount < 0 || dataset.DataSize < 0 || dataset.DataSize > common::kMaxCapturedTableSize)
    throw ECaptureWorkerError("The capture process sent a dataset whose counts cannot be");
  // The same room the capture itself keeps: the job travels back whole in
  // one frame, its log with a room of its own.
  if (jobSize_ + size + kCaptureLogReserve > common::kMaxCapturePostSize)
    throw ECaptureWorkerError("The capture process sent more datasets than a posted job holds");
  jobSize_ += size;
  auto& added = job_.Datasets->Add();
  added.Version = dataset.Version;
  added.Name = std::move(dataset.Name);
  added.RecordCount = dataset.RecordCount;
  added.DataSize = dataset.DataSize;
  added.Data.Bytes() = std::move(dataset.Data.Bytes());
  // Rewound so the data reads from its start.
  added.Data.SetPosition(0);
}

}  // namespace kestrin::datafeed
