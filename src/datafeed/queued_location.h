#pragma once
// One watched location of the booking-file pipeline: the folders of its
// record with their date tokens resolved, its run times, the in-memory
// history of files already handled, the listing of the current trawl and the
// batches of the current cycle. The worker thread trawls it; the feeder
// thread syncs and submits it; one thread touches it at a time.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_type.h"
#include "datafeed/booking_limit.h"
#include "datafeed/queued_location_records.h"
#include "datafeed/server_paths.h"
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/location_files.h"
#include "logging/hv_log.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "platform/unwritten_file.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {

class TDataFeeder;

// Raised when a batch reaches its cap: it closes the batch and is never
// reported as an error.
class ECollectionSizeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A listed file with the number of failed attempts to open it.
class TLocationFileErr : public common::TLocationFile {
 public:
  int32_t OpenAttempts = 0;

  // Copies the base fields, and OpenAttempts from another TLocationFileErr.
  void Assign(const common::TLocationFile& source) override;
  // The base fields, then OpenAttempts as a signed 32-bit integer.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;
};

// A listing whose entries are TLocationFileErr.
class TLocationFilesErr : public common::TLocationFiles {
 public:
  TLocationFileErr& ItemsErr(int index) const { return static_cast<TLocationFileErr&>(Items(index)); }

 protected:
  std::unique_ptr<common::TLocationFile> CreateItem() const override { return std::make_unique<TLocationFileErr>(); }
  int64_t MinItemSize() const override { return 26; }
};

// What an after-load action came to.
struct TAfterLoadResult {
  // The file left the folder (moved away): it needs no history row.
  bool MovedAway = false;
  // One line per failure, naming the file, the destination and the reason;
  // none when the action was done.
  std::vector<std::string> Failures;

  bool Succeeded() const { return Failures.empty(); }
};

// A location's log line: text, type and priority.
using TLocationLog = std::function<void(const std::string&, common::THvLogType, common::THvLogPriority)>;

// What a location needs from the service around it. Every member may be left
// empty; the defaults suit tests.
struct TLocationHost {
  // The clock of the path tokens' reference date; empty: Clock's local time.
  std::function<platform::TDateTime()> ServerTime;
  // Whether the feeder cannot reach the server; empty: online.
  std::function<bool()> Offline;
  // Where log lines go; empty: nowhere.
  TLocationLog Log;
  // Whether debug lines are written; the history's row walk runs only then.
  std::function<bool()> DebugLogging;
  // Run and ready times (monotonic ticks) and the default reference date.
  const platform::Clock* Clock = &platform::SystemClock::Instance();
  // The program folder with its trailing "/", holding "DFCache".
  std::string AppPath;
  // The folders that server paths with a drive or share stand for; null: none.
  std::shared_ptr<const TServerPathMap> Paths;
  // How a file is known to be complete before it is read.
  platform::TLeaseUse Leases = platform::TLeaseUse::WhereAllowed;
  // The company number of the connection settings (the submissions' feeder).
  int32_t FeederCompanyID = 0;
  // Seconds from a listing to the location's submission.
  int32_t ReadyDelaySec = 10;
  // Seconds between two runs of the location; a file the server refused
  // waits this long before it is offered again, twice as long after each
  // refusal in a row, at most kRefusalWaitRuns times as long.
  int32_t RunIntervalSec = 30;
  // The most bytes a booking may take to reach the server (its link's
  // request frame decides): a larger file is an error file, never read.
  int64_t MaxBookingBytes = kMaxBookingBytes;
};

// The host of a location run by feeder: its server time, offline state, log,
// clock, program folder and debug-logging setting. Paths is left to the
// caller, which reads the mapping once for all its locations.
TLocationHost FeederLocationHost(TDataFeeder& feeder);

// Answers True when the trawl is to stop.
using TCancelCheck = std::function<bool()>;

class TQueuedLocation {
 public:
  // Batch cap of wanted and error files in one cycle.
  static constexpr int kBatchCap = 100;
  // Trawls a file that cannot be opened is tried at before it is an error file.
  static constexpr int kMaxOpenAttempts = 3;
  // Seconds after a listing before the location is ready for submission.
  static constexpr int kReadyDelaySec = 10;
  // The longest wait of a refused file before it is offered again, in run
  // intervals (300 s at the default 30 s between runs).
  static constexpr int kRefusalWaitRuns = 10;

  explicit TQueuedLocation(TLocationHost host);
  // A location of feeder (FeederLocationHost).
  explicit TQueuedLocation(TDataFeeder& feeder);
  virtual ~TQueuedLocation();
  TQueuedLocation(const TQueuedLocation&) = delete;
  TQueuedLocation& operator=(const TQueuedLocation&) = delete;

  // The location record; null until SetLocation.
  workitems::TCRSLocation* Location() const { return location_.get(); }
  // Takes over record (when it is another object than the one held) and
  // resolves the paths.
  void SetLocation(std::unique_ptr<workitems::TCRSLocation> record);
  // The record's name, "" without record.
  std::string Name() const;

  // Resolves the date tokens of the record's paths against the server's clock
  // and turns them into local folders. A path whose drive or share has no
  // local folder logs one error (high), and the location is not trawled
  // until a later resolution succeeds.
  virtual void ResolvePaths();
  // The last step of a handled file: the after-load action (doAction) or
  // the removal of its held copy (deleteCached), then the history row unless
  // the action moved the file away. A file whose action failed (or raised)
  // stays where it is without a row: its action alone is tried again at the
  // next trawls (it is never offered again while it stays unchanged). The
  // failure is logged at the default level when it is new or its reason
  // changed, and at most once an hour while it lasts; at debug level
  // otherwise.
  virtual void RecordFile(const std::string& name, int64_t size, platform::TDateTime created,
                          platform::TDateTime modified, bool doAction, bool deleteCached);
  // Runs the record's after-load action on the file name of the folder read:
  // 1 moves it into every destination folder, 2 copies it there, 3 deletes
  // it. A file whose action failed is left where it was.
  virtual TAfterLoadResult DoAfterLoadAction(const std::string& fileName);
  // Whether the file with these four values was handled (the server has it,
  // or did not want it) and only its after-load action is still to be done.
  // Such a file is never offered again while it stays unchanged, whatever
  // the folder listed in the meantime (a share that drops lists empty).
  bool ActionPending(const std::string& name, int64_t size, platform::TDateTime created,
                     platform::TDateTime modified) const;
  // The number of files whose after-load action is still to be done.
  int PendingActionCount() const { return files_.Count(TFileState::ActionPending); }
  // How often a failure that lasts is logged again at the default level.
  static constexpr int64_t kFailureReminderMs = datafeed::kFailureReminderMs;
  // Judges an existing target: match when both files have the same MD5. A
  // file that cannot be read never matches.
  void FileMD5ComparisonCallback(const std::string& source, const std::string& target, bool& match);

  // Runs one wanted file through the per-file chain into Submissions; a file
  // that fails becomes an error file. With checkCaps, raises
  // ECollectionSizeError once Submissions reaches a cap.
  void ProcessWanted(common::TDFWantedFileEx& entry, bool checkCaps, bool offline);
  // Raises ECollectionSizeError when the listed sizes of submissions, added
  // from the first, reach max.
  void CheckByteCap(const common::TDFFileSubmissions& submissions, int64_t max);
  // Offline: copies each submitted file whole into the location's cache
  // folder. A submission whose copy fails leaves the collection, so its file
  // is neither actioned nor recorded and comes again at the next trawl.
  void CacheSubmissions(common::TDFFileSubmissions& submissions);
  // Deletes the file name from the folder read (the cache folder).
  void DeleteCachedFile(const std::string& name);

  // Refusals that count against a booking before it is set aside.
  static constexpr int kMaxRefusals = TFileRecords::kMaxRefusals;
  // The server refused file, of the batches of the folder read, by call
  // with reason (its message); alone when the call carried the file alone.
  // A refusal is the server's answer: the service stays online and the
  // location's other files go on. The file is left as it is and waits
  // before it is offered again (a report before it is sent again): one run
  // interval, twice as long after each refusal in a row, at most
  // kRefusalWaitRuns run intervals; a booking is then offered at its
  // folder's next listing (a held one at the cache's). The refusal counts
  // against the file only when the server took other files of the location
  // by that call meanwhile (in the same turn, or since the file's previous
  // refusal); at the third such refusal in a row a booking is set aside
  // (reported as an error file whose message is the server's, within
  // HoldErrorFile's cap; not offered again while it stays unchanged, until
  // the history is reset or the service restarts), and a report is given up.
  TRefusalVerdict RefusedByServer(const TFileKey& key, const common::TDFBaseFile& file, TFileCall call,
                                  const std::string& reason, bool alone);
  // The file of the batches that the server's record file names.
  TFileKey KeyOf(const common::TDFBaseFile& file) const;
  // Whether a refusal of the server counts against the file (the server
  // took other files meanwhile): while the service is offline such a file
  // waits where it is, neither built, held in the cache nor moved on by its
  // after-load action. A file refused only while the server took nothing
  // is held as any other: that was the server's trouble.
  bool WaitsForServer(const TFileKey& key) const;
  // Whether a refusal of the server makes the file (or its report) wait
  // still: online, it is not offered before its wait is over.
  bool WaitsAfterRefusal(const TFileKey& key) const;
  // The folder read.
  TFileFolder CurrentFolder() const { return FromCache ? TFileFolder::Cache : TFileFolder::Source; }
  // The error file enters the history with its report owed to the server
  // (reported at the location's next online turn); beyond
  // kMaxHeldErrorFiles owed reports it is only recorded.
  void HoldErrorFile(const TFileKey& key, const common::TDFErrorFile& file);
  // Largest number of error reports owed to the server.
  static constexpr int kMaxHeldErrorFiles = 10000;
  // The server does not want file: a held copy is dropped from the cache
  // (no history row), a file of the watched folder gets its last step.
  void NotWanted(const common::TDFWantedFileEx& file);
  // The server took file (a booking of the batches): it is never offered
  // again while it stays unchanged, whatever becomes of its last step.
  void Confirmed(const common::TDFBaseFile& file);
  // Drops the batches of the current cycle so that their files are offered
  // again: those of the source folder at its next listing, held files at
  // the cache folder's next listing, which starts again from the first.
  void OfferAgain();
  // Records reason as the failure of the location's turn; true when it is
  // to be logged at the high level: new, another reason than before, or an
  // hour after it was last logged there.
  bool TurnFailed(const std::string& reason);
  // Cap of submissions in one batch, and of their listed bytes for the
  // untyped location kinds.
  static constexpr int kSubmissionCap = 50;
  static constexpr int64_t kSubmissionByteCap = 1048576;

  // Run times, on the monotonic clock.
  void ScheduleNextRun(int seconds);
  bool RunDue() const;
  // Monotonic milliseconds of the next run (for sorting; 0 after creation).
  int64_t NextRunTick() const { return nextRunTick_; }
  int64_t LastRunTick() const { return lastRunTick_; }
  // Ready for submission 10 s after a listing.
  void MarkListed();
  bool ReadyForFeed() const;
  int64_t ReadyAtTick() const { return readyAtTick_; }

  // Run and ready times to 0, batches and history emptied, patterns and rules
  // cleared with their countdowns (and to be fetched again), not selective.
  // PendingFiles, CachePending and FromCache are kept.
  void ResetState();
  // Empties the batches; their files are left for the next listing.
  void ClearBatches();
  // Empties the history and forgets the refusals of the location's files
  // (set-aside ones too).
  void ClearHistory();
  // The server's history reset: ClearHistory, and held files it forgot (in
  // the history, or refused) are offered again at the cache folder's next
  // listing, which starts again from the first when one was under way.
  void ResetHistory();

  // AppPath + "DFCache/" + "<CompanyID>_<CRSLocationID>"; "" without record.
  std::string LocationCacheFolder() const;
  // The cache folder when FromCache, else SourceFolder; with a trailing "/".
  std::string FolderPath() const;
  std::string FilePath(const std::string& name) const { return FolderPath() + name; }

  // MD5 of the whole stream (rewound first) as 32 upper-case hex digits.
  static std::string StreamMD5(platform::TStream& stream);
  // StreamMD5 of the file, opened only when no other program writes it;
  // raises platform::EFOpenError otherwise.
  static std::string FileMD5(const std::string& fileName);

  // Lists the folder unless files remain from the previous listing, then
  // handles the listed files oldest first until cancelled. A file that
  // cannot be handled (its selective check raises) is logged and left as it
  // is for the folder's next listing; the others go on. Raises
  // ECollectionSizeError when a batch is full. Does nothing while the
  // batches of the previous trawl wait for a submission that was cut short.
  // A file the server refused is passed over while its wait lasts (online),
  // or while a refusal counts against it (offline).
  void Trawl(const TCancelCheck& cancelCheck);
  // Whether wanted files, submissions or error files wait for the
  // submission step.
  bool BatchesWaiting() const {
    return wantedFiles_.Count() > 0 || submissions_.Count() > 0 || errorFiles_.Count() > 0;
  }
  // One listed file: skipped when seen before, else checked, typed and added
  // to the wanted files (or error files). remove is set False when the entry
  // is to stay listed for another attempt.
  void HandleListedFile(TLocationFileErr& entry, bool& remove);
  // Whether the history holds the file with these four values.
  bool SeenBefore(const std::string& name, int64_t size, platform::TDateTime created, platform::TDateTime modified);
  // Whether the file is to be offered to the server; fills info for a
  // selective location.
  bool SelectiveCheck(platform::TStream& stream, common::TDFSelectiveFeedInfo& info);
  void AddWantedFile(platform::TStream& stream, const std::string& path, const TLocationFileErr& entry,
                     const common::TDFSelectiveFeedInfo* info, bool checkCap);
  void AddErrorFile(const std::string& name, const std::string& path, platform::TDateTime created,
                    platform::TDateTime modified, int64_t size, bool checkCap);
  // The listed file at path, of the format named (as far as it is known),
  // could not be offered for e: logged, and made an error file.
  void AttributesFailed(const std::string& format, const std::string& path, const TLocationFileErr& entry,
                        const std::exception& e, bool checkCap = true);
  // Raises ECollectionSizeError when collection holds max items or more.
  void CheckItemCap(const common::ThvStreamableCollection& collection, int max);

  // Whether pattern occurs in line ("?" matches any one character, letter
  // case counts).
  static bool PatternMatches(std::string_view pattern, std::string_view line);

  // Everything the location knows about its files, its history among them.
  TFileRecords& Files() { return files_; }
  const TFileRecords& Files() const { return files_; }
  common::TDFWantedFilesEx& WantedFiles() { return wantedFiles_; }
  common::TDFFileSubmissions& Submissions() { return submissions_; }
  common::TDFErrorFiles& ErrorFiles() { return errorFiles_; }
  TLocationFilesErr& PendingFiles() { return pendingFiles_; }
  common::TDFLocationPatterns& Patterns() { return patterns_; }
  common::TDFLocationRules& Rules() { return rules_; }

  bool CachePending = true;
  bool FromCache = false;
  int32_t PatternCountdown = 0;
  bool Selective = false;
  int32_t RuleCountdown = 0;
  // The server's patterns and rules were fetched since the location was
  // made or reset; until both were, none of its bookings leaves the machine.
  bool PatternsFetched = false;
  bool RulesFetched = false;

  // The record's paths with their tokens resolved and mapped to local folders.
  const std::string& SourceFolder() const { return sourceFolder_; }
  const std::string& DestinationFolder() const { return destinationFolder_; }
  platform::TDateTime ReferenceDate() const { return referenceDate_; }
  // The reason the paths could not be mapped at the last resolution; "" when they were.
  const std::string& PathError() const { return pathError_; }

  const TLocationHost& Host() const { return host_; }
  void Log(const std::string& text, common::THvLogType type = common::THvLogType::ltGeneral,
           common::THvLogPriority priority = common::THvLogPriority::lpNormal) const;
  void LogDebug(const std::string& text) const { Log(text, common::THvLogType::ltDebug); }
  // Whether debug lines are written for sure (the host says so).
  bool DebugLogging() const { return host_.DebugLogging && host_.DebugLogging(); }
  // Whether debug lines may be written: the host does not say, or says so.
  bool DebugLinesWanted() const { return !host_.DebugLogging || host_.DebugLogging(); }

 private:
  void ResolveToken(const std::string& name, const std::string& format, std::string& value) const;
  void ListFolder(const TCancelCheck& cancelCheck);
  // The file of the folder read that entry lists.
  TFileKey KeyOfListed(const TLocationFileErr& entry) const;
  // Logs the failure of the listed file that could not be handled.
  void FileNotHandled(const TLocationFileErr& entry, const std::exception& e);
  // The error report of a file of the folder read (path: the Folder the
  // server is told).
  common::TDFErrorFile ErrorReport(const std::string& name, const std::string& path, platform::TDateTime created,
                                   platform::TDateTime modified, int64_t size) const;
  // Copies source into the cache folder through a staging folder, so that a
  // held file is always whole; false when it could not be stored.
  bool CacheFile(const std::string& source, const std::string& folder);

  TLocationHost host_;
  std::unique_ptr<workitems::TCRSLocation> location_;
  int64_t lastRunTick_ = 0;
  int64_t nextRunTick_ = 0;
  int64_t readyAtTick_ = 0;
  // One record per file: its state, its failures, its refusals, its owed
  // error report; the history is part of it.
  TFileRecords files_;
  // The last failure of the location's turn of submission, for its log line.
  TRepeatedFailure turnFailure_;
  common::TDFWantedFilesEx wantedFiles_;
  common::TDFFileSubmissions submissions_;
  common::TDFErrorFiles errorFiles_;
  TLocationFilesErr pendingFiles_;
  std::string sourceFolder_;
  std::string destinationFolder_;
  std::string pathError_;
  platform::TDateTime referenceDate_ = 0;
  common::TDFLocationPatterns patterns_;
  common::TDFLocationRules rules_;
};

}  // namespace kestrin::datafeed
