#include "datafeed/crs_processor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "datafeed/crs_processor_thread.h"
#include "datafeed/data_feeder.h"
#include "encoding/hv_stream_int.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/stream.h"
#include "platform/system_error.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::Format;

namespace {

constexpr const char* kCacheExtension = "dfl";
// Patterns and rules are fetched again at every fifth sync.
constexpr int32_t kCountdown = 5;

std::string LocationName(const TQueuedLocation& location) {
  const workitems::TCRSLocation* record = location.Location();
  return record != nullptr ? record->Name().Value() : std::string();
}

// The location files of the cache folder, sorted by name; raises
// EFileSystemError when the folder cannot be listed.
std::vector<std::string> CacheFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::TFileEntry& entry : platform::ListFiles(folder)) {
    const std::string& name = entry.Name;
    std::string suffix = std::string(".") + kCacheExtension;
    if (name.size() > suffix.size() && platform::SameText(name.substr(name.size() - suffix.size()), suffix))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The cache file name of a record: "<company>_<location>.dfl".
std::string CacheFileName(const workitems::TCRSLocation& record) {
  return Format("%d_%d.%s", record.CompanyID().Value(), record.CRSLocationID().Value(), kCacheExtension);
}

}  // namespace

TCRSProcessor::TCRSProcessor(TDataFeeder& feeder, TCRSProcessorTimings timings)
    : TDataFeedProcessor(feeder), timings_(timings), clock_(feeder.Clock()) {}

TCRSProcessor::~TCRSProcessor() {
  // The worker goes before anything it uses.
  worker_.reset();
}

void TCRSProcessor::Log(const std::string& text, THvLogType type, THvLogPriority priority) {
  Feeder().Log(text, type, priority);
}

std::string TCRSProcessor::CacheFolder() {
  std::string appPath = Feeder().Settings().AppPath();
  if (appPath.empty()) appPath = platform::ProgramFolder();
  if (appPath.back() != '/') appPath += '/';
  return appPath + "DFCache";
}

std::string TCRSProcessor::LogFolder() const {
  if (logFolder_) return logFolder_();
  return platform::ProgramFolder() + "Logs";
}

TLocationPtr TCRSProcessor::CreateQueuedLocation() {
  TLocationHost host = FeederLocationHost(Feeder());
  host.RunIntervalSec = timings_.RunIntervalSec;
  // One mapping for every location and request, read when the processor started.
  if (std::shared_ptr<const TServerPathMap> paths = ServerPaths()) host.Paths = std::move(paths);
  return std::make_unique<TQueuedLocation>(std::move(host));
}

void TCRSProcessor::SetServerPaths(std::shared_ptr<const TServerPathMap> paths) {
  std::lock_guard lock(pathsLock_);
  paths_ = std::move(paths);
}

std::shared_ptr<const TServerPathMap> TCRSProcessor::ServerPaths() const {
  std::lock_guard lock(pathsLock_);
  return paths_;
}

void TCRSProcessor::LoadServerPaths() {
  const std::string file = Feeder().Settings().IniFileName();
  try {
    platform::TIniFile ini(file);
    SetServerPaths(std::make_shared<const TServerPathMap>(TServerPathMap::FromIni(ini)));
  } catch (const std::exception& e) {
    // Without a mapping only Linux paths reach a folder; each other path
    // logs its own error at every sync.
    High(Format("Section [%s] of \"%s\" cannot be used: %s", std::string(TServerPathMap::kSection), file, e.what()));
    SetServerPaths(std::make_shared<const TServerPathMap>());
  }
}

std::string TCRSProcessor::LocalPath(const std::string& serverPath) const {
  std::shared_ptr<const TServerPathMap> paths = ServerPaths();
  if (!paths) return TServerPathMap().ToLocalPath(serverPath);
  return paths->ToLocalPath(serverPath);
}

bool TCRSProcessor::WorkerRunning() const { return worker_ && !worker_->Finished(); }

// ---- start and stop

void TCRSProcessor::Start() {
  if (!ServerPaths()) LoadServerPaths();
  syncCount_ = 0;
  ScheduleCleanUp(timings_.CleanUpIntervalMs);
  StartWorker();
}

void TCRSProcessor::Stop() {
  StopWorker();
  ClearLocations();
}

void TCRSProcessor::StartWorker() {
  sortedEvent_.ResetEvent();
  Log("Starting CRSProcessor thread", THvLogType::ltDebug, THvLogPriority::lpLow);
  worker_ = common::StartOwnedThread<TCRSProcessorThread>(*this);
}

void TCRSProcessor::StopWorker() {
  if (!worker_) return;
  Log("Stopping CRSProcessor thread", THvLogType::ltDebug, THvLogPriority::lpLow);
  worker_->Stop();
  if (!worker_->WaitFor(timings_.StopTimeoutMs))
    Log("CRSProcessor thread terminate timeout", THvLogType::ltDebug, THvLogPriority::lpLow);
  worker_.reset();  // joins the thread: no location may be freed under it
}

void TCRSProcessor::ClearLocations() {
  {
    std::lock_guard lock(blinkLock_);
    blinkLocations_.clear();
  }
  feedLocations_.Lock().TakeAll();
  readyLocations_.clear();
  syncLocations_.clear();
  syncCount_ = 0;
  Log("ClearLocations");
}

// ---- schedules (monotonic clock)

void TCRSProcessor::ScheduleSync(int64_t ms) {
  nextSyncMs_ = clock_.TickMs() + ms;
  syncScheduled_ = true;
}

bool TCRSProcessor::SyncDue() {
  if (!syncScheduled_ || clock_.TickMs() >= nextSyncMs_) return true;
  // Online with something only the server can give (its list of locations,
  // or a location's patterns or rules, missed by an offline or failed sync):
  // the sync does not wait for its schedule.
  return fetchOwed_ && !Feeder().Offline();
}

void TCRSProcessor::ScheduleCleanUp(int64_t ms) {
  nextCleanUpMs_ = clock_.TickMs() + ms;
  cleanUpScheduled_ = true;
}

bool TCRSProcessor::CleanUpDue() const { return !cleanUpScheduled_ || clock_.TickMs() >= nextCleanUpMs_; }

// ---- the places

void TCRSProcessor::SortBlinkLocations() {
  if (!blinkLocations_.empty()) {
    std::stable_sort(blinkLocations_.begin(), blinkLocations_.end(),
                     [](const TLocationPtr& a, const TLocationPtr& b) { return a->NextRunTick() < b->NextRunTick(); });
  }
  sortedEvent_.SetEvent();
}

void TCRSProcessor::ReturnToBlink(TLocationPtr location) {
  std::lock_guard lock(blinkLock_);
  blinkLocations_.push_back(std::move(location));
  SortBlinkLocations();
}

void TCRSProcessor::SendToSync(TLocationPtr location) { syncLocations_.push_back(std::move(location)); }

void TCRSProcessor::PutBack(TLocationPtr location) {
  if (SyncDue()) {
    SendToSync(std::move(location));
  } else {
    ReturnToBlink(std::move(location));
  }
}

TLocationPtr TCRSProcessor::NextBlinkLocation() {
  std::lock_guard lock(blinkLock_);
  if (blinkLocations_.empty() || !blinkLocations_.front()->RunDue()) return nullptr;
  TLocationPtr location = std::move(blinkLocations_.front());
  blinkLocations_.erase(blinkLocations_.begin());
  Debug(" NextBlinkLocation " + LocationName(*location));
  return location;
}

void TCRSProcessor::QueueNextLocation(TLocationPtr location) {
  Debug("QueueNextLocation");
  auto queue = feedLocations_.Lock();
  Debug("Pushing Location " + LocationName(*location));
  queue.Push(std::move(location));
}

// ---- the feeder's step

void TCRSProcessor::Feed() {
  Debug("CRSProcessor.Feed");
  if (Feeder().Terminated()) Debug("Datafeeder thread terminated");
  MaybeSync();
  {
    auto queue = feedLocations_.Lock();
    Debug(Format("Location count: %d", static_cast<int>(queue.Count())));
    std::deque<TLocationPtr> waiting;
    for (TLocationPtr& location : queue.TakeAll()) {
      if (location->ReadyForFeed()) {
        readyLocations_.push_back(std::move(location));
      } else {
        waiting.push_back(std::move(location));
      }
    }
    for (TLocationPtr& location : waiting) queue.Push(std::move(location));
  }
  // A failure of one location never keeps the others from their turn. Only
  // a lost connection ends the step for all (they are submitted offline, or
  // at the next connection); a fault the server answered a call with is an
  // answer of a sound link: that location's turn ends, and its refused
  // files wait (TQueuedLocation::RefusedByServer).
  try {
    while (!readyLocations_.empty() && !Feeder().Terminated()) {
      TLocationPtr location = std::move(readyLocations_.front());
      readyLocations_.pop_front();
      Debug("CRSProcessor.ProcessLocation: " + LocationName(*location));
      try {
        ProcessLocation(*location);
      } catch (const std::exception& e) {
        if (!LocationFailure(*location, e)) {
          PutBack(std::move(location));
          throw;
        }
      }
      if (location) PutBack(std::move(location));
    }
  } catch (...) {
    while (!readyLocations_.empty()) {
      PutBack(std::move(readyLocations_.front()));
      readyLocations_.pop_front();
    }
    throw;
  }
  while (!readyLocations_.empty()) {
    PutBack(std::move(readyLocations_.front()));
    readyLocations_.pop_front();
  }
}

bool TCRSProcessor::LocationFailure(TQueuedLocation& location, const std::exception& e) {
  IDataFeedLink& link = Feeder().Link();
  const bool serverFault = link.IsServerFault(e) || link.IsRequestTooLarge(e);
  // A stop, or a link that failed: the step ends for every location.
  if (!serverFault && (Feeder().Terminated() || link.ClassifyFailure(e) != TLinkFailure::Other)) return false;
  if (serverFault) {
    StepRefused(location, e);
    return true;
  }
  // The same failure at every turn is logged once, then hourly.
  const std::string what = Format("%s (%s)", std::string(e.what()), platform::ExceptionClassName(e));
  const std::string text = Format("Location \"%s\" could not be submitted: %s; it is tried again at its next turn",
                                  LocationName(location), what);
  if (location.TurnFailed(what)) {
    High(text);
  } else {
    Debug(text);
  }
  return true;
}

// ---- the sync

void TCRSProcessor::MaybeSync() {
  if (SyncDue() && static_cast<int32_t>(syncLocations_.size()) == syncCount_) DoSyncLocations();
}

void TCRSProcessor::DoSyncLocations() {
  Debug("Beginning Locations Sync");
  std::unique_lock lock(blinkLock_);
  if (static_cast<int32_t>(syncLocations_.size()) != syncCount_) return;
  try {
    SyncLocationsHeld();
  } catch (...) {
    // Every location is in SyncLocations while a sync runs, but the merge
    // may have added or removed some before the failure: the count follows
    // the list, so that the next Feed tries the sync again.
    syncCount_ = static_cast<int32_t>(syncLocations_.size());
    throw;
  }
  syncCount_ = static_cast<int32_t>(syncLocations_.size());
  Debug(Format("DoSyncLocations Active Locations: %d", syncCount_.load()));
  while (!syncLocations_.empty()) {
    blinkLocations_.push_back(std::move(syncLocations_.front()));
    syncLocations_.pop_front();
  }
  SortBlinkLocations();
  lock.unlock();
  ScheduleSync(timings_.SyncIntervalMs);
}

void TCRSProcessor::SyncLocationsHeld() {
  if (!(synced_ && Feeder().Offline())) {
    try {
      workitems::TWorkItemList server;
      bool merge = true;
      if (!Feeder().Offline()) {
        const auto& connection = Feeder().Settings().Connection();
        Feeder().Link().GetEnabledLocations(connection.CompanyID(), connection.DataFeedID(), server);
        Log(Format("DoSyncLocations GetEnabledLocations count: %d", static_cast<int>(server.size())));
        synced_ = true;
      } else if (!syncLocations_.empty()) {
        merge = false;  // offline with locations: they stay as they are
      } else {
        CacheLocationsLoad(server);
      }
      if (merge) {
        std::vector<TLocationPtr> current;
        while (!syncLocations_.empty()) {
          current.push_back(std::move(syncLocations_.front()));
          syncLocations_.pop_front();
        }
        Log("DoSyncLocations Clear SyncLocations");
        bool changed = false;
        try {
          changed = MergeLocations(current, server) || !server.empty();
        } catch (...) {
          for (TLocationPtr& location : current) syncLocations_.push_back(std::move(location));
          throw;
        }
        for (TLocationPtr& location : current) syncLocations_.push_back(std::move(location));
        AddLocations(server);
        // A save that failed, or a location file deleted meanwhile, is
        // written at the next sync with the server even when nothing changed.
        if (synced_ && (changed || cacheSaveDue_ || CacheFileMissing())) SaveCacheOrGoOn();
      }
    } catch (const std::exception& e) {
      Debug(Format("DoSyncLocations Exceptions: %s", e.what()));
      throw;
    }
  }
  if (CleanUpDue()) LocationsCleanUp();
  fetchOwed_ = true;  // until the walks below have fetched everything
  DoSyncLocationPatterns();
  DoSyncLocationRules();
  fetchOwed_ = !synced_ || std::any_of(syncLocations_.begin(), syncLocations_.end(), [](const TLocationPtr& location) {
    return !(location->PatternsFetched && location->RulesFetched);
  });
}

bool TCRSProcessor::MergeLocations(std::vector<TLocationPtr>& current, workitems::TWorkItemList& server) {
  bool changed = false;
  for (std::size_t i = current.size(); i-- > 0;) {
    TQueuedLocation& location = *current[i];
    workitems::TCRSLocation* record = location.Location();
    auto match = server.end();
    if (record != nullptr) {
      match = std::find_if(server.begin(), server.end(), [&](const std::unique_ptr<workitems::TWorkItem>& item) {
        auto* other = dynamic_cast<const workitems::TCRSLocation*>(item.get());
        return other != nullptr && other->CRSLocationID().Value() == record->CRSLocationID().Value();
      });
    }
    if (match == server.end()) {
      current.erase(current.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
      continue;
    }
    auto& other = static_cast<workitems::TCRSLocation&>(**match);
    // Paths are compared exactly: on Linux a path that differs only in
    // letter case names another folder.
    bool differs = record->CRSTypeID().Value() != other.CRSTypeID().Value() ||
                   record->AfterLoadAction().Value() != other.AfterLoadAction().Value() ||
                   record->SourcePath().Value() != other.SourcePath().Value() ||
                   record->DestinationPath().Value() != other.DestinationPath().Value();
    record->Assign(other);
    server.erase(match);
    if (differs) {
      changed = true;
      location.ResetState();
    }
    location.ResolvePaths();
  }
  return changed;
}

void TCRSProcessor::AddLocations(workitems::TWorkItemList& server) {
  while (!server.empty()) {
    std::unique_ptr<workitems::TWorkItem> item = std::move(server.back());
    server.pop_back();
    if (dynamic_cast<workitems::TCRSLocation*>(item.get()) == nullptr) continue;  // not a location: nothing to watch
    std::unique_ptr<workitems::TCRSLocation> record(static_cast<workitems::TCRSLocation*>(item.release()));
    TLocationPtr location = CreateQueuedLocation();
    location->SetLocation(std::move(record));
    std::string name = LocationName(*location);
    syncLocations_.push_back(std::move(location));
    Log(Format("AddLocations Push Location \"%s\"", name));
  }
}

void TCRSProcessor::DoSyncLocationPatterns() {
  const int count = static_cast<int>(syncLocations_.size());
  Log(Format("DoSyncLocationPatterns Location count: \"%d\"", count));
  for (int i = 0; i < count; ++i) {
    TLocationPtr owned = std::move(syncLocations_.front());
    syncLocations_.pop_front();
    TQueuedLocation& location = *owned;
    std::string name = LocationName(location);
    Log(Format("DoSyncLocationPatterns Pop Location \"%s\"", name));
    try {
      if (location.PatternCountdown > 0) --location.PatternCountdown;
      const workitems::TCRSLocation* record = location.Location();
      if (!Feeder().Offline() && location.PatternCountdown < 1 && record != nullptr) {
        int32_t company = record->CompanyID().Value();
        int32_t id = record->CRSLocationID().Value();
        location.Selective = Feeder().Link().GetLocationPatterns(company, id, location.Patterns());
        location.PatternsFetched = true;
        Log(Format("Location \"%s\" selective=%d", name, location.Selective ? 1 : 0));
        if (location.Patterns().Count() > 0) {
          Debug(Format("%d patterns for location (%d, %d) \"%s\":", location.Patterns().Count(), company, id, name));
          for (int p = 0; p < location.Patterns().Count(); ++p)
            Debug(Format(" %d - %s", p, location.Patterns()[p].Pattern));
        }
        location.PatternCountdown = kCountdown;
      }
    } catch (...) {
      syncLocations_.push_back(std::move(owned));
      throw;
    }
    syncLocations_.push_back(std::move(owned));
    Log(Format("DoSyncLocationPatterns Push Location \"%s\"", name));
  }
}

void TCRSProcessor::DoSyncLocationRules() {
  const int count = static_cast<int>(syncLocations_.size());
  for (int i = 0; i < count; ++i) {
    TLocationPtr owned = std::move(syncLocations_.front());
    syncLocations_.pop_front();
    TQueuedLocation& location = *owned;
    std::string name = LocationName(location);
    Log(Format("DoSyncLocationRules Pop Location \"%s\"", name));
    try {
      if (location.RuleCountdown > 0) --location.RuleCountdown;
      const workitems::TCRSLocation* record = location.Location();
      if (!Feeder().Offline() && location.RuleCountdown < 1 && record != nullptr) {
        int32_t company = record->CompanyID().Value();
        int32_t id = record->CRSLocationID().Value();
        Feeder().Link().GetLocationRules(company, id, location.Rules());
        location.RulesFetched = true;
        if (location.Rules().Count() == 0) {
          Log(Format("Location \"%s\" No Rules Applied", name));
        } else {
          Debug(Format("%d rules for location (%d, %d) \"%s\":", location.Rules().Count(), company, id, name));
          for (int r = 0; r < location.Rules().Count(); ++r) Debug(Format(" %d - %s", r, location.Rules()[r].RulePath));
        }
        location.RuleCountdown = kCountdown;
      }
    } catch (...) {
      syncLocations_.push_back(std::move(owned));
      throw;
    }
    syncLocations_.push_back(std::move(owned));
    Log(Format("DoSyncLocationRules Push Location \"%s\"", name));
  }
}

// ---- the cache

void TCRSProcessor::CacheLocationsLoad(workitems::TWorkItemList& server) {
  const std::string folder = CacheFolder();
  int loaded = 0;
  if (platform::DirectoryExists(folder)) {
    std::vector<std::string> names;
    try {
      names = CacheFiles(folder);
    } catch (const platform::EFileSystemError& e) {
      High(Format("Cache directory read error: %s (%d)", platform::SystemErrorMessage(e.Code()), e.Code()));
    }
    for (const std::string& name : names) {
      // A file that cannot be read is skipped: the other locations still load.
      try {
        platform::TFileStream file(folder + "/" + name, platform::FileMode::OpenRead);
        common::ThvStreamInt reader(file);
        auto record = std::make_unique<workitems::TCRSLocation>();
        record->LoadFromStream(reader);
        server.push_back(std::move(record));
        ++loaded;
      } catch (const std::exception& e) {
        High(Format("Cached location \"%s\" cannot be read: %s", name, e.what()));
      }
    }
  }
  Debug(Format("Loaded %d cached locations", loaded));
}

bool TCRSProcessor::CacheFileMissing() {
  const std::string folder = CacheFolder();
  return std::any_of(syncLocations_.begin(), syncLocations_.end(), [&](const TLocationPtr& location) {
    const workitems::TCRSLocation* record = location->Location();
    return record != nullptr && !platform::FileExists(folder + "/" + CacheFileName(*record));
  });
}

void TCRSProcessor::SaveCacheOrGoOn() {
  // The cache only serves a start without the server: the service goes on
  // without it, and the booking files are not touched by this.
  const auto failed = [this](const std::exception& e) {
    cacheSaveDue_ = true;
    High(Format("The location cache \"%s\" cannot be written: %s; it is tried again at the next sync", CacheFolder(),
                e.what()));
  };
  try {
    CacheLocationsSave();
    cacheSaveDue_ = false;
  } catch (const platform::EFileSystemError& e) {
    failed(e);  // a folder that cannot be made, a file that cannot be synced or renamed
  } catch (const platform::EStreamError& e) {
    failed(e);  // a file that cannot be created or written
  }
}

void TCRSProcessor::CacheLocationsSave() {
  const std::string folder = CacheFolder();
  std::vector<std::string> stale;
  if (platform::DirectoryExists(folder)) {
    try {
      stale = CacheFiles(folder);
    } catch (const platform::EFileSystemError& e) {
      High(Format("Cache directory read error: %s (%d)", platform::SystemErrorMessage(e.Code()), e.Code()));
    }
  } else {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
      throw platform::EFileSystemError("Cannot create folder \"" + folder + "\": " + error.message(), error.value());
  }
  // Every new file is written beside its final name and renamed into place;
  // only then are the files of locations that are gone removed, so a failed
  // save never leaves the cache without its locations.
  std::vector<std::string> written;
  const std::size_t count = syncLocations_.size();
  for (std::size_t i = 0; i < count; ++i) {
    TLocationPtr owned = std::move(syncLocations_.front());
    syncLocations_.pop_front();
    try {
      if (const workitems::TCRSLocation* record = owned->Location()) {
        const std::string name = CacheFileName(*record);
        const std::string path = folder + "/" + name;
        const std::string temp = path + ".tmp";
        {
          platform::TFileStream file(temp, platform::FileMode::Create);
          common::ThvStreamInt writer(file);
          record->SaveToStream(writer, 0);
          if (::fsync(file.Handle()) != 0) {
            int code = errno;
            throw platform::EFileSystemError("Cannot write \"" + temp + "\": " + platform::SystemErrorMessage(code),
                                             code);
          }
        }
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
          int code = errno;
          std::remove(temp.c_str());
          throw platform::EFileSystemError(
              "Cannot rename \"" + temp + "\" to \"" + path + "\": " + platform::SystemErrorMessage(code), code);
        }
        written.push_back(name);
        Log(Format("CacheLocationsSave Locations Push Location \"%s\"", LocationName(*owned)));
      }
    } catch (...) {
      syncLocations_.push_back(std::move(owned));
      // The rest keep their order behind it.
      for (std::size_t j = i + 1; j < count; ++j) {
        syncLocations_.push_back(std::move(syncLocations_.front()));
        syncLocations_.pop_front();
      }
      throw;
    }
    syncLocations_.push_back(std::move(owned));
  }
  // Left-over temporary files of a save that was cut short go too.
  try {
    for (const platform::TFileEntry& entry : platform::ListFiles(folder)) {
      const std::string suffix = std::string(".") + kCacheExtension + ".tmp";
      if (entry.Name.size() > suffix.size() &&
          entry.Name.compare(entry.Name.size() - suffix.size(), suffix.size(), suffix) == 0)
        stale.push_back(entry.Name);
    }
  } catch (const platform::EFileSystemError&) {
    // Listed already above when it fails.
  }
  for (const std::string& name : stale) {
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    try {
      platform::DeleteFile(folder + "/" + name);
    } catch (const platform::EFileSystemError& e) {
      if (e.Code() != ENOENT) High(e.what());
    }
  }
  Debug(Format("Saved %d cached locations", static_cast<int>(written.size())));
}

void TCRSProcessor::LocationsCleanUp() {
  Debug("Beginning Locations CleanUp");
  ScheduleCleanUp(timings_.CleanUpIntervalMs);
}

// ---- control requests (feeder thread side)

void TCRSProcessor::QueueRequest(std::unique_ptr<common::TTWMessageEx> request) {
  if (request) requests_.Push(std::move(request));  // signals requestEvent_
}

}  // namespace kestrin::datafeed
