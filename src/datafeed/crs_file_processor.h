#pragma once
// The chain that turns one wanted booking file into one submission: the
// file is read whole into memory while no other program writes it, parsed by
// the reader of its format, the location's XPath rules blank what must not
// leave the machine, and the result is packed with the file's metadata into
// a TDFFileSubmission. The chain lives for one file on the feeder thread.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "datafeed/booking_limit.h"
#include "datafeed/queued_location.h"
#include "feedrecords/data_feed_shared.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {

// A booking file whose booking cannot be sent: it would not fit a message to
// the server.
class EBookingTooLarge : public std::length_error {
 public:
  using std::length_error::length_error;
};

// A booking file that changed since the server was asked about it (its
// export was still writing it): the answer was about other bytes.
class EBookingChanged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EBookingTooLarge, naming size and maxBytes, for a file of more than
// maxBytes: its booking (the file itself, or its TWPNR, which is larger) could
// not be sent, so it is refused before it is read.
void CheckBookingFileSize(int64_t size, int64_t maxBytes = kMaxBookingBytes);

// Gives the heap's free memory back to the system when it goes, once a
// large booking has passed through (on every path: a refused one may have
// taken the most). A booking's reader objects and XML document take many
// times its size, in blocks the allocator would otherwise keep.
class TGiveBackMemory {
 public:
  // Bookings from this size on are large.
  static constexpr int64_t kLargeBooking = int64_t{1} << 20;
  TGiveBackMemory() = default;
  ~TGiveBackMemory();
  TGiveBackMemory(const TGiveBackMemory&) = delete;
  TGiveBackMemory& operator=(const TGiveBackMemory&) = delete;
  // Notes bytes of a booking (or of a batch of them).
  void Note(int64_t bytes) { largest_ = std::max(largest_, bytes); }

 private:
  int64_t largest_ = 0;
};

// The booking format of a file that a location of a typed kind offers, as the
// chain reads it (crs::TCRSWatchedFileTypeDeterminer: a TWPNR document by the
// format its header names), once CheckBookingFileSize has let it pass.
crs::TCRSType DetermineWantedFileType(platform::TStream& stream, int64_t maxBytes = kMaxBookingBytes);

// The server's type number of a file that a location of locationType offers
// as type (workitems::TCRSLocation::CrsTypeToFileCrsType). A type that has
// none (the file is of no format known by its content, and the location has
// no format of its own) raises crs::ECRSNoBooking saying what the file holds
// and that the location reads nothing else.
int32_t WantedFileTypeNumber(platform::TStream& stream, crs::TCRSType type, int32_t locationType);

// The format that the line of a file whose attributes could not be
// determined names: type, or while that is none (the file was refused before
// it was read, or is of no format), the format its start (its first 64 KiB)
// shows, else the one its location reads ("NONE" for a location without a
// format of its own).
std::string AttributesFormatName(platform::TStream& stream, crs::TCRSType type, int32_t locationType);

// Empties the text of every node that rulePath (an XPath expression)
// selects in document and answers how many it selected. A selected node
// inside another selected node goes when that one is emptied and is not
// touched again. Raises platform::EXmlError for an expression that does not
// compile or a node that cannot hold a text.
int EmptyRuleNodes(platform::XmlDocument& document, const std::string& rulePath);

class TCrsFileProcessorManager;

// One step of the chain.
class TFileProcessor {
 public:
  virtual ~TFileProcessor() = default;
  TFileProcessor() = default;
  TFileProcessor(const TFileProcessor&) = delete;
  TFileProcessor& operator=(const TFileProcessor&) = delete;

  TCrsFileProcessorManager* Manager = nullptr;
  bool Offline = false;
  common::TDFWantedFileEx* WantedFile = nullptr;
  platform::TMemoryStream* Content = nullptr;

  virtual void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) = 0;
};

// The parse step: the booking is read by the reader of its type and handed
// to ProcessFile. Locations of the untyped kinds (8, 12, 15, 17) skip it. An
// empty file raises crs::ECRSFileFormat naming it.
class TCrsFileProcessor : public TFileProcessor {
 public:
  void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) override;

 protected:
  // Takes the loaded booking, so that it can go as soon as it is written out.
  virtual void ProcessFile(std::unique_ptr<crs::TCRSFile> file) = 0;
};

// Rewrites the content as the booking's XML with the nodes the location's
// rules select emptied. A booking whose XML would pass the manager's
// MaxBookingBytes raises EBookingTooLarge before that XML is built.
class TCrsFileApplyRulesProcessor : public TCrsFileProcessor {
 public:
  explicit TCrsFileApplyRulesProcessor(const common::TDFLocationRules& rules) : rules_(rules) {}

 protected:
  void ProcessFile(std::unique_ptr<crs::TCRSFile> file) override;

 private:
  const common::TDFLocationRules& rules_;
};

// Adds the submission of the file to the manager's submissions; offline
// without content. The content moves into the submission (this is the last
// step).
class TCrsFileSubmissionProcessor : public TFileProcessor {
 public:
  void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) override;
};

// Runs the chain over one file.
class TCrsFileProcessorManager {
 public:
  TCrsFileProcessorManager(int32_t companyID, const workitems::TCRSLocation& location,
                           common::TDFFileSubmissions& submissions, TLocationLog log);

  // Sets the processor's manager and appends it.
  void Add(std::unique_ptr<TFileProcessor> processor);
  // Reads folder + the entry's name whole while no other program writes it
  // (platform::EFOpenError otherwise) and runs every processor over it. A
  // file larger than MaxBookingBytes raises EBookingTooLarge before it is
  // read; one whose bytes are not those the entry's size and MD5 describe
  // (it changed since it was listed) raises EBookingChanged, so that a
  // submission always declares the bytes it carries. libxml2's remarks on the booking are logged with its name; the
  // memory a large file took is given back to the system afterwards.
  void Process(const std::string& folder, common::TDFWantedFileEx& wantedFile, bool offline);

  // The most bytes a booking may take when it is sent (kMaxBookingBytes).
  int64_t MaxBookingBytes() const { return maxBookingBytes_; }
  void SetMaxBookingBytes(int64_t bytes) { maxBookingBytes_ = bytes; }

  int32_t CompanyID() const { return companyID_; }
  const workitems::TCRSLocation& Location() const { return location_; }
  common::TDFFileSubmissions& Submissions() { return submissions_; }
  void Log(const std::string& text, common::THvLogType type = common::THvLogType::ltGeneral,
           common::THvLogPriority priority = common::THvLogPriority::lpNormal) const;
  void LogDebug(const std::string& text) const { Log(text, common::THvLogType::ltDebug); }
  void LogHigh(const std::string& text) const {
    Log(text, common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh);
  }

 private:
  int32_t companyID_;
  const workitems::TCRSLocation& location_;
  common::TDFFileSubmissions& submissions_;
  TLocationLog log_;
  int64_t maxBookingBytes_ = kMaxBookingBytes;
  std::vector<std::unique_ptr<TFileProcessor>> processors_;
};

}  // namespace kestrin::datafeed
