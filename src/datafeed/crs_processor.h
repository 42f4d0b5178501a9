#pragma once
// The booking-file processor: the places through which each watched location
// travels between the booking-file worker (which trawls it) and the feeder
// thread (which submits it), the periodic sync of the locations with the
// server, and the local cache of location records in "DFCache" from which
// the service starts when the server cannot be reached.
//
// Every location is in exactly one place at a time, and the place decides
// which thread may touch it:
//   SyncLocations    feeder thread; the sync moves all of them to BlinkLocations
//   BlinkLocations   worker takes its head once due, the feeder returns to it
//   worker's hands   trawl; then pushed onto FeedLocations
//   FeedLocations    worker pushes, the feeder takes a location once ready
//   feeder's hands   submission; back to SyncLocations when a sync is due,
//                    else to BlinkLocations
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "datafeed/data_feed_processor.h"
#include "datafeed/queued_location.h"
#include "datafeed/server_paths.h"
#include "messages/tw_message.h"
#include "platform/event.h"
#include "threads/thread_queue.h"
#include "workitems/crs_location_item.h"
#include "workitems/work_item_broker.h"

namespace kestrin::datafeed {

class TCRSProcessorThread;

// The intervals of the processor and its worker; tests scale them down.
struct TCRSProcessorTimings {
  int64_t SyncIntervalMs = 60000;       // between two location syncs
  int64_t CleanUpIntervalMs = 3600000;  // between two clean-ups
  int64_t WorkerWaitMs = 500;           // the worker wakes at least this often
  int64_t StopTimeoutMs = 15000;        // StopWorker waits this long
  int32_t RunIntervalSec = 30;          // a trawled location is due again after this
  int32_t ReadyDelaySec = 10;           // a listed location is submitted this long after
};

using TLocationPtr = std::unique_ptr<TQueuedLocation>;

// The item class of a collection of files.
template <class TFiles>
using TItemOf = std::remove_reference_t<decltype(std::declval<TFiles&>()[0])>;

// A file of a batch that the server refused, with its message; alone when
// the refused call carried it alone.
template <class TItem>
struct TRefusedFile {
  std::unique_ptr<TItem> File;
  std::string Reason;
  bool Alone = false;
};

class TCRSProcessor : public TDataFeedProcessor {
 public:
  explicit TCRSProcessor(TDataFeeder& feeder, TCRSProcessorTimings timings = {});
  ~TCRSProcessor() override;

  void Feed() override;
  // Schedules the first clean-up and starts the worker.
  void Start() override;
  // Stops the worker, then frees every location.
  void Stop() override;
  // A new location object for a record of the server.
  virtual TLocationPtr CreateQueuedLocation();

  // Takes over a control request (feeder thread) and wakes the worker.
  virtual void QueueRequest(std::unique_ptr<common::TTWMessageEx> request);

  // The cache folder: the program folder + "DFCache".
  std::string CacheFolder();
  // Where the log-listing request lists; empty: the program's "Logs" folder.
  void SetLogFolder(std::function<std::string()> folder) { logFolder_ = std::move(folder); }
  std::string LogFolder() const;

  // The folders that server paths with a drive or share stand for; read
  // from the [Paths] section of the settings file at Start unless set.
  void SetServerPaths(std::shared_ptr<const TServerPathMap> paths);
  std::shared_ptr<const TServerPathMap> ServerPaths() const;
  // The local form of a path from the server; raises EServerPathError.
  std::string LocalPath(const std::string& serverPath) const;

  const TCRSProcessorTimings& Timings() const { return timings_; }
  // The number of locations the last sync left.
  int32_t SyncCount() const { return syncCount_; }
  bool Synced() const { return synced_; }
  // True while the worker thread runs.
  bool WorkerRunning() const;

  // A log line of the processor.
  void Log(const std::string& text, common::THvLogType type = common::THvLogType::ltGeneral,
           common::THvLogPriority priority = common::THvLogPriority::lpNormal);
  void Debug(const std::string& text) { Log(text, common::THvLogType::ltDebug); }
  void High(const std::string& text) { Log(text, common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh); }

 protected:
  // Submits one trawled location (feeder thread); the refusals of the
  // server in its turn are judged once the turn is over, whatever ended it.
  virtual void ProcessLocation(TQueuedLocation& location);
  // Sends the location's submissions, finishing each the server takes; a
  // booking it refuses leaves the batch and waits (noted for the end of the
  // turn, TQueuedLocation::RefusedByServer).
  void SendSubmissions(TQueuedLocation& location);
  // Reports the location's error files, recording each; a report the
  // server refuses stays owed, or is given up on the evidence.
  void SendErrorFiles(TQueuedLocation& location);
  // The last step of one handled file: its RecordFile.
  static void FinishOne(TQueuedLocation& location, const common::TDFBaseFile& file, bool doAction, bool deleteCached);
  // FinishOne for every entry of files in order, then files is emptied.
  static void FinishAll(TQueuedLocation& location, common::TDFBaseFiles& files, bool doAction, bool deleteCached);
  // The worker while started.
  TCRSProcessorThread* WorkerThread() { return worker_.get(); }
  // Trawls one due location (worker thread).
  virtual void TrawlLocation(TQueuedLocation& location, const TCancelCheck& cancelCheck) {
    location.Trawl(cancelCheck);
  }

 private:
  friend class TCRSProcessorThread;

  void LoadServerPaths();
  void StartWorker();
  void StopWorker();
  void ClearLocations();
  void ScheduleSync(int64_t ms);
  bool SyncDue();
  void ScheduleCleanUp(int64_t ms);
  bool CleanUpDue() const;
  // Sorts by next run, earliest first, then wakes the worker; blink_ held.
  void SortBlinkLocations();
  void ReturnToBlink(TLocationPtr location);
  void SendToSync(TLocationPtr location);
  // Back to SyncLocations when a sync is due, else to BlinkLocations.
  void PutBack(TLocationPtr location);
  // The head of BlinkLocations once its run is due (worker).
  TLocationPtr NextBlinkLocation();
  void QueueNextLocation(TLocationPtr location);

  // Whether e, raised by the submission of location, is that location's own
  // failure (logged here; the other locations go on), not a lost link or a
  // stop.
  bool LocationFailure(TQueuedLocation& location, const std::exception& e);

  // ---- the calls of a location's turn that carry files
  // Sends batch by send; a call the server refuses is sent again in halves,
  // and a refused half in halves again, until each file has been taken or
  // refused alone; but once the first halves were refused too while the
  // server took nothing of this call from the location in this turn, it
  // refuses everything and the search stops (the files left are refused
  // together). A call too large for the link is sent in halves the same
  // way, until each part fits (a file alone that does not is refused),
  // without ever stopping the search. For each call the server took, the
  // files leave the reach of the put-back below, then taken(files) runs at
  // once; the files it leaves there go back into batch in their order. The
  // refused ones are answered. A failure that is not a refusal leaves every
  // file not taken in batch, in its order, and is raised.
  template <class TFiles>
  std::vector<TRefusedFile<TItemOf<TFiles>>> SendInHalves(TQueuedLocation& location, TFileCall call, const char* name,
                                                          TFiles& batch, const std::function<void(TFiles&)>& send,
                                                          const std::function<void(TFiles&)>& taken);
  // The server refused a call of location's turn (called where refusal is
  // caught): the location's line is logged once, then hourly while the
  // refusal repeats. A refusal is an answer of a sound link: the service
  // stays online.
  void StepRefused(TQueuedLocation& location, const std::exception& refusal);
  // Keeps the files the server refused by call (keyed by key, or by their
  // own record when key is empty) for the judgement at the end of the turn:
  // files taken later in the same turn count against them.
  template <class TFiles>
  void NoteRefusals(TQueuedLocation& location, TFileCall call, std::vector<TRefusedFile<TItemOf<TFiles>>>& refused,
                    const std::function<TFileKey(const TItemOf<TFiles>&)>& key = {});
  // Judges the refusals of location's turn, and logs each verdict.
  void JudgeRefusals(TQueuedLocation& location);
  // Judges the error report the server refused.
  void ReportRefused(TQueuedLocation& location, const TFileKey& key, const common::TDFErrorFile& file,
                     const std::string& reason, bool alone);
  // Asks which of the location's wanted files the server wants.
  enum class TQueryResult {
    Answered,        // the files refused (if any) left the batch and wait
    AnswerMismatch,  // an answer did not match the files asked about (logged)
  };
  TQueryResult QueryWanted(TQueuedLocation& location);
  // Sends the error reports owed to the server whose wait (after a
  // refusal) is over.
  void ReportOwedErrorFiles(TQueuedLocation& location);
  // The submission of one location, without the judgement of its refusals.
  void SubmitLocation(TQueuedLocation& location);
  void MaybeSync();
  void DoSyncLocations();
  // The part of a sync that may fail, with BlinkLocations locked and every
  // location in SyncLocations: the server's list (or the cache's), the
  // clean-up, the patterns and the rules.
  void SyncLocationsHeld();
  // Merges the server's records into current; true when the cache must be
  // rewritten. Matched records leave server.
  bool MergeLocations(std::vector<TLocationPtr>& current, workitems::TWorkItemList& server);
  void AddLocations(workitems::TWorkItemList& server);
  void DoSyncLocationPatterns();
  void DoSyncLocationRules();
  void CacheLocationsLoad(workitems::TWorkItemList& server);
  // Raises when the cache folder or a location file cannot be written.
  void CacheLocationsSave();
  // CacheLocationsSave; a failure is logged (high) and tried again at the
  // next sync with the server.
  void SaveCacheOrGoOn();
  // True when a location of SyncLocations has no file in the cache folder.
  bool CacheFileMissing();
  void LocationsCleanUp();

  const TCRSProcessorTimings timings_;
  const platform::Clock& clock_;
  std::function<std::string()> logFolder_;
  mutable std::mutex pathsLock_;
  std::shared_ptr<const TServerPathMap> paths_;

  // Set after every sort of BlinkLocations; the worker waits on it. It
  // clears itself when the worker takes it, so no wake-up is lost.
  platform::TEvent sortedEvent_{platform::ResetMode::Auto, false};
  mutable std::mutex blinkLock_;
  std::vector<TLocationPtr> blinkLocations_;
  common::TThreadQueue<TLocationPtr> feedLocations_;
  std::deque<TLocationPtr> readyLocations_;
  std::deque<TLocationPtr> syncLocations_;
  int64_t nextSyncMs_ = 0;
  int64_t nextCleanUpMs_ = 0;
  bool syncScheduled_ = false;
  bool cleanUpScheduled_ = false;
  bool cacheSaveDue_ = false;  // the last save failed
  // The last sync left something to fetch from the server: the list of
  // locations, or a location's patterns or rules.
  bool fetchOwed_ = false;
  std::atomic<int32_t> syncCount_{0};  // written by the feeder thread, read anywhere
  std::atomic<bool> synced_{false};

  // The control requests (the worker's side is in crs_processor_thread.cpp).
  platform::TEvent requestEvent_{platform::ResetMode::Manual, false};
  common::TThreadTWMessageExQueue requests_{&requestEvent_};
  std::deque<std::unique_ptr<common::TTWMessageEx>> pendingListings_;
  std::deque<std::unique_ptr<common::TTWMessageEx>> pendingResets_;

  // A file the server refused in the turn of the location under way, kept
  // for the judgement at its end.
  struct TTurnRefusal {
    TFileKey Key;
    TFileCall Call = TFileCall::Submission;
    std::string Reason;
    bool Alone = false;
    std::unique_ptr<common::TDFBaseFile> File;
  };
  std::vector<TTurnRefusal> turnRefusals_;

  std::unique_ptr<TCRSProcessorThread> worker_;
};

}  // namespace kestrin::datafeed
