#include "datafeed/queued_location.h"

#include "crs/crs_type.h"
#include "crs/file_factory.h"
#include "datafeed/crs_file_processor.h"
#include "datafeed/data_feeder.h"
#include "datafeed/log_format.h"
#include "datafeed/selective_adapter.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/file_system.h"
#include "platform/folder_scan.h"
#include "platform/md5.h"
#include "platform/program_folder.h"
#include "platform/unwritten_file.h"
#include "service/file_utils.h"
#include "settings/app_settings.h"
#include "text/token_processor.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::TDateTime;

namespace {

// Dates in the history's debug lines.
std::string HistoryDate(TDateTime value) { return platform::FormatDateTime("dd/mm/yy hh:nn:ss:zzz", value); }

// The low 32 bits of a file size, as the server's records carry it.
int32_t RecordSize(int64_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size)); }

// Location types whose files are offered without detection, under the
// location's own type number.
bool IsUntypedLocation(int type) { return type == 8 || type == 12 || type == 15 || type == 17; }

// A clock that stands still at one date (the IUR extractor reads the year of
// its dates from "now").
class TFixedClock : public platform::Clock {
 public:
  explicit TFixedClock(TDateTime value) : value_(value) {}
  TDateTime Now() const override { return value_; }
  TDateTime UtcNow() const override { return value_; }
  int64_t TickMs() const override { return 0; }

 private:
  TDateTime value_;
};

const TServerPathMap& NoPaths() {
  static const TServerPathMap empty;
  return empty;
}

// How soon a file the server refused is offered again: after one run
// interval, doubling up to kRefusalWaitRuns of them.
TRetryPace RefusalPace(const TLocationHost& host) {
  const int64_t runMs = int64_t{std::max(host.RunIntervalSec, 0)} * 1000;
  return TRetryPace{runMs, runMs * TQueuedLocation::kRefusalWaitRuns};
}

}  // namespace

void TLocationFileErr::Assign(const common::TLocationFile& source) {
  TLocationFile::Assign(source);
  if (const auto* err = dynamic_cast<const TLocationFileErr*>(&source)) OpenAttempts = err->OpenAttempts;
}

void TLocationFileErr::LoadFromStream(common::ThvStreamInt& reader) {
  TLocationFile::LoadFromStream(reader);
  OpenAttempts = reader.ReadInteger();
}

void TLocationFileErr::SaveToStream(common::ThvStreamInt& writer) {
  TLocationFile::SaveToStream(writer);
  writer.WriteInteger(OpenAttempts);
}

TLocationHost FeederLocationHost(TDataFeeder& feeder) {
  TLocationHost host;
  host.ServerTime = [&feeder] { return feeder.ServerTime(); };
  host.Offline = [&feeder] { return feeder.Offline(); };
  host.Log = [&feeder](const std::string& text, THvLogType type, THvLogPriority priority) {
    feeder.Log(text, type, priority);
  };
  const common::TDataFeedSettings& settings = feeder.Settings();
  host.DebugLogging = [&settings] { return settings.Log().DebugLogging(); };
  host.Clock = &feeder.Clock();
  host.FeederCompanyID = settings.Connection().CompanyID();
  host.ReadyDelaySec = feeder.Timings().Processor.ReadyDelaySec;
  host.RunIntervalSec = feeder.Timings().Processor.RunIntervalSec;
  host.MaxBookingBytes = feeder.Link().MaxBookingBytes();
  host.AppPath = settings.AppPath().empty() ? platform::ProgramFolder() : settings.AppPath();
  if (host.AppPath.back() != '/') host.AppPath += '/';
  return host;
}

TQueuedLocation::TQueuedLocation(TLocationHost host) : host_(std::move(host)), files_(RefusalPace(host_)) {
  if (host_.Clock == nullptr) host_.Clock = &platform::SystemClock::Instance();
}

TQueuedLocation::TQueuedLocation(TDataFeeder& feeder) : TQueuedLocation(FeederLocationHost(feeder)) {}

TQueuedLocation::~TQueuedLocation() = default;

void TQueuedLocation::SetLocation(std::unique_ptr<workitems::TCRSLocation> record) {
  if (record.get() == location_.get()) {
    // The record held already: nothing changes, and ownership stays here.
    (void)record.release();
    return;
  }
  location_ = std::move(record);
  ResolvePaths();
}

std::string TQueuedLocation::Name() const { return location_ ? location_->Name().Value() : std::string(); }

// ---------------------------------------------------------------------------
// Paths

void TQueuedLocation::ResolvePaths() {
  if (!location_) {
    sourceFolder_.clear();
    destinationFolder_.clear();
    pathError_.clear();
    return;
  }
  referenceDate_ = host_.ServerTime ? host_.ServerTime() : host_.Clock->Now();
  common::ThvTokenProcessor tokens;
  tokens.OnToken = [this](const std::string& name, const std::string& format, std::string& value) {
    ResolveToken(name, format, value);
  };
  const std::string& rawSource = location_->SourcePath().Value();
  const std::string& rawDestination = location_->DestinationPath().Value();
  const std::string source = tokens.Expand(rawSource);
  const std::string destination = tokens.Expand(rawDestination);
  if (!platform::SameText(source, rawSource)) {
    LogDebug(Fmt("Location \"%s\" :: Source %s == %s", Name().c_str(), rawSource.c_str(), source.c_str()));
  }
  if (!platform::SameText(destination, rawDestination)) {
    LogDebug(
        Fmt("Location \"%s\" :: Destination %s == %s", Name().c_str(), rawDestination.c_str(), destination.c_str()));
  }

  // The server names Windows folders; each is turned into a local folder
  // here, once, where it enters.
  const TServerPathMap& paths = host_.Paths ? *host_.Paths : NoPaths();
  pathError_.clear();
  try {
    sourceFolder_ = paths.ToLocalPath(source);
  } catch (const EServerPathError& e) {
    sourceFolder_.clear();
    pathError_ = e.what();
  }
  try {
    destinationFolder_ = paths.ToLocalPathList(destination);
  } catch (const EServerPathError& e) {
    destinationFolder_.clear();
    if (pathError_.empty()) pathError_ = e.what();
  }
  if (!pathError_.empty()) {
    Log(Fmt("Location \"%s\" is not trawled: %s", Name().c_str(), pathError_.c_str()), THvLogType::ltGeneral,
        THvLogPriority::lpHigh);
  }
}

void TQueuedLocation::ResolveToken(const std::string& name, const std::string& format, std::string& value) const {
  const bool current = platform::SameText(name, "CURRENT_MONTH");
  if (current || platform::SameText(name, "PREVIOUS_MONTH")) {
    const platform::DateParts date = platform::DecodeDate(referenceDate_);
    TDateTime first = platform::EncodeDate(date.year, date.month, 1);
    if (!current) first = platform::IncMonth(first, -1);
    value = platform::FormatDateTime(format.empty() ? "yyyy-mm" : format, first);
    return;
  }
  const bool today = platform::SameText(name, "TODAY");
  if (today || platform::SameText(name, "YESTERDAY")) {
    const TDateTime day = today ? referenceDate_ : referenceDate_ - 1;
    value = platform::FormatDateTime(format.empty() ? "ddd" : format, day);
  }
}

std::string TQueuedLocation::LocationCacheFolder() const {
  if (!location_) return {};
  std::string folder = host_.AppPath.empty() ? platform::ProgramFolder() : host_.AppPath;
  if (folder.back() != '/') folder += '/';
  return folder + "DFCache/" + Fmt("%d_%d", location_->CompanyID().Value(), location_->CRSLocationID().Value());
}

std::string TQueuedLocation::FolderPath() const {
  std::string folder = FromCache ? LocationCacheFolder() : sourceFolder_;
  // No folder is no folder: never the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// ---------------------------------------------------------------------------
// Run times

void TQueuedLocation::ScheduleNextRun(int seconds) {
  lastRunTick_ = host_.Clock->TickMs();
  nextRunTick_ = lastRunTick_ + int64_t{seconds} * 1000;
}

bool TQueuedLocation::RunDue() const { return host_.Clock->TickMs() >= nextRunTick_; }

void TQueuedLocation::MarkListed() { readyAtTick_ = host_.Clock->TickMs() + int64_t{host_.ReadyDelaySec} * 1000; }

bool TQueuedLocation::ReadyForFeed() const { return host_.Clock->TickMs() >= readyAtTick_; }

void TQueuedLocation::ResetState() {
  lastRunTick_ = nextRunTick_ = readyAtTick_ = 0;
  ClearBatches();
  ClearHistory();
  patterns_.Clear();
  PatternCountdown = 0;
  PatternsFetched = false;
  rules_.Clear();
  RuleCountdown = 0;
  RulesFetched = false;
  Selective = false;
}

void TQueuedLocation::ClearBatches() {
  errorFiles_.Clear();
  submissions_.Clear();
  wantedFiles_.Clear();
  files_.Withdraw();
}

void TQueuedLocation::ClearHistory() { files_.ClearHistory(); }

void TQueuedLocation::ResetHistory() {
  // The server wants the location's files again, those set aside or refused
  // too: held ones are still in the cache folder, and come again at its
  // next listing. A listing of it under way may have passed over some of
  // them already (it ends the cache phase when it is done): the cache
  // phase begins anew.
  if (!files_.ClearHistory()) return;
  CachePending = true;
  if (FromCache) pendingFiles_.Clear();
}

bool TQueuedLocation::TurnFailed(const std::string& reason) {
  return turnFailure_.Note(reason, host_.Clock->TickMs(), kFailureReminderMs);
}

// ---------------------------------------------------------------------------
// Digests

std::string TQueuedLocation::StreamMD5(platform::TStream& stream) { return platform::StreamMD5Hex(stream); }

std::string TQueuedLocation::FileMD5(const std::string& fileName) {
  platform::TUnwrittenFile file = platform::OpenUnwrittenFile(fileName, nullptr);
  return StreamMD5(*file.Stream);
}

// ---------------------------------------------------------------------------
// Trawl

void TQueuedLocation::Trawl(const TCancelCheck& cancelCheck) {
  const auto cancelled = [&cancelCheck] { return cancelCheck && cancelCheck(); };
  const bool offline = host_.Offline && host_.Offline();
  if (BatchesWaiting()) {
    // The submission of these was cut short (the server went away): the
    // next submission step sends them with the answers the server gave, or
    // holds them while offline. Nothing joins them before: a batch holds
    // the files of one folder (the cache's or the source's, as FromCache
    // says), and the answers only for the files that were asked about, so a
    // file added now would be taken for one the server did not want. (A
    // file the server refused never waits in a batch: it leaves it.)
    LogDebug(Fmt("%d files of the previous trawl wait for their submission",
                 wantedFiles_.Count() + submissions_.Count() + errorFiles_.Count()));
    return;
  }
  // A new batch: the server's answers held no file of it.
  wantedFiles_.Queried = false;
  if (pendingFiles_.Count() > 0) {
    LogDebug(Fmt("%d files remaining from previous trawl", pendingFiles_.Count()));
  } else {
    FromCache = CachePending && !offline;
    // A location whose folder could not be mapped was reported at its sync.
    if (!FromCache && (!location_ || !pathError_.empty() || sourceFolder_.empty())) return;
    ListFolder(cancelCheck);
  }
  for (int i = pendingFiles_.Count() - 1; i >= 0 && !cancelled(); --i) {
    bool remove = true;
    TLocationFileErr& entry = pendingFiles_.ItemsErr(i);
    try {
      HandleListedFile(entry, remove);
      files_.Handled(KeyOfListed(entry));
    } catch (const ECollectionSizeError&) {
      if (remove) pendingFiles_.Extract(i);
      throw;
    } catch (const std::exception& e) {
      // One file that cannot be handled never holds up the others: it stays
      // as it is (a held file stays held) and comes again at the next listing.
      FileNotHandled(entry, e);
    }
    if (remove) pendingFiles_.Extract(i);
  }
  if (pendingFiles_.Count() > 0) return;
  if (FromCache) {
    // The cache phase ends also when a held file was left for the next
    // listing (it could not be handled, or the server refused it): the
    // source folder is listed next, and the cache again after it.
    CachePending = false;
  } else if (files_.LeftForNextListing(TFileFolder::Cache)) {
    CachePending = true;
  }
}

TFileKey TQueuedLocation::KeyOfListed(const TLocationFileErr& entry) const {
  return TFileKey{CurrentFolder(), entry.Name, entry.Size, entry.CreationTime, entry.LastWriteTime};
}

void TQueuedLocation::FileNotHandled(const TLocationFileErr& entry, const std::exception& e) {
  const std::string path = FilePath(entry.Name);
  const std::string reason = Fmt("%s (%s)", e.what(), platform::ExceptionClassName(e).c_str());
  const bool report = files_.NotHandled(KeyOfListed(entry), reason, host_.Clock->TickMs());
  const std::string text =
      Fmt("Fatal Error Processing Location \"%s\": %s; \"%s\" is left as it is and tried again at "
          "the next listing",
          Name().c_str(), reason.c_str(), path.c_str());
  if (report) {
    Log(text, THvLogType::ltGeneral, THvLogPriority::lpHigh);
  } else {
    LogDebug(text);
  }
}

void TQueuedLocation::ListFolder(const TCancelCheck& cancelCheck) {
  const std::string folder = FolderPath();
  std::string mask = "*.*";
  if (FromCache) {
    LogDebug(Fmt("Processing Cache \"%s\"", (folder + mask).c_str()));
  } else {
    if (!location_->FileMask().IsNull()) mask = location_->FileMask().Value();
    Log(Fmt("Processing Location \"%s\"", (folder + mask).c_str()));
  }
  LogDebug("List Files");
  bool stopped = false;
  bool failed = false;
  try {
    platform::ScanFolderFiles(folder, mask, [&](platform::TFileEntry& file) {
      if (cancelCheck && cancelCheck()) {
        stopped = true;
        return false;
      }
      pendingFiles_.Add(file.Name, file.Info.Size, common::FileTimeToDateTime(file.Info.CreationTime, false),
                        common::FileTimeToDateTime(file.Info.LastWriteTime, false));
      return true;
    });
  } catch (const platform::EFileSystemError& e) {
    pendingFiles_.Clear();
    // The cache folder exists only while files are held in it: without it
    // no file is held, which is a complete listing of none.
    const bool noHeldFiles = FromCache && e.Code() == ENOENT;
    failed = !noHeldFiles;
    if (!noHeldFiles) {
      Log(Fmt("Source directory read error: %s (%d) %s", platform::SystemErrorMessage(e.Code()).c_str(), e.Code(),
              (folder + mask).c_str()),
          THvLogType::ltGeneral, THvLogPriority::lpHigh);
    }
  }
  LogDebug("List Files Complete");
  Log(Fmt("%d files found in Source directory", pendingFiles_.Count()));
  // Only a listing that completed tells which files left the folder: one
  // that failed (a share that blinks) or was cut short forgets nothing.
  const TFileFolder read = CurrentFolder();
  if (!stopped && !failed && (files_.LeftForNextListing(read) || files_.Count(read, TFileState::ActionPending) > 0)) {
    std::set<TFileKey> listed;
    for (int i = 0; i < pendingFiles_.Count(); ++i) listed.insert(KeyOfListed(pendingFiles_.ItemsErr(i)));
    files_.ForgetUnlisted(read, listed);
  }
  if (!stopped) pendingFiles_.Sort(true);
  MarkListed();
}

void TQueuedLocation::HandleListedFile(TLocationFileErr& entry, bool& remove) {
  // Debug lines are only formatted when they can be written: a trawl of a
  // folder whose files were all seen is mostly these lines.
  const bool debugLines = DebugLinesWanted();
  if (debugLines) LogDebug(Fmt("Processing File \"%s\"", entry.Name.c_str()));
  if (SeenBefore(entry.Name, entry.Size, entry.CreationTime, entry.LastWriteTime)) {
    if (debugLines) LogDebug(Fmt("File \"%s\" seen before", entry.Name.c_str()));
    return;
  }
  const TFileKey key = KeyOfListed(entry);
  if (files_.ActionPending(key)) {
    // Handled already (the server has it, or did not want it): only its
    // last step is left to do (the after-load action; for a held file the
    // removal of its copy).
    if (debugLines) LogDebug(Fmt("File \"%s\" handled, its after-load action is tried again", entry.Name.c_str()));
    RecordFile(entry.Name, entry.Size, entry.CreationTime, entry.LastWriteTime, !FromCache, FromCache);
    return;
  }
  if (WaitsAfterRefusal(key)) {
    // Refused by the server: offered again once its wait is over, while
    // online; while offline a refusal that counts against it keeps it
    // where it is until the server can say more. Nothing of it is built
    // before.
    if (debugLines) LogDebug(Fmt("File \"%s\" was refused by the server and waits", entry.Name.c_str()));
    return;
  }
  const std::string path = FilePath(entry.Name);
  if (entry.Size > host_.MaxBookingBytes) {
    // No submission could carry its booking: an error file, never read.
    try {
      CheckBookingFileSize(entry.Size, host_.MaxBookingBytes);
    } catch (const EBookingTooLarge& e) {
      // Never read: named by its location's format (NONE where the location
      // has none of its own).
      AttributesFailed(std::string(crs::CRSTypeStr(location_ ? location_->GetCRSType() : crs::crsNone)), path, entry,
                       e);
    }
    return;
  }
  platform::TUnwrittenFile file;
  try {
    platform::TFileInfo listed;
    listed.Size = entry.Size;
    listed.CreationTime = platform::DateTimeToUnixMs(entry.CreationTime);
    listed.LastWriteTime = platform::DateTimeToUnixMs(entry.LastWriteTime);
    file = platform::OpenUnwrittenFile(path, &listed, host_.Leases);
    if (file.Info.Size != listed.Size || file.Info.LastWriteTime != listed.LastWriteTime) {
      // Changed since the listing, and nobody writes it now: what is read is
      // what is recorded.
      entry.Size = file.Info.Size;
      entry.CreationTime = common::FileTimeToDateTime(file.Info.CreationTime, false);
      entry.LastWriteTime = common::FileTimeToDateTime(file.Info.LastWriteTime, false);
      if (SeenBefore(entry.Name, entry.Size, entry.CreationTime, entry.LastWriteTime)) {
        LogDebug(Fmt("File \"%s\" seen before", entry.Name.c_str()));
        return;
      }
    }
  } catch (const platform::EFOpenError& e) {
    if (const auto* writing = dynamic_cast<const platform::EFileBeingWritten*>(&e)) {
      // The next attempt compares with the file as it is now: a file that
      // stays unchanged until then is complete.
      entry.Size = writing->Info().Size;
      entry.LastWriteTime = common::FileTimeToDateTime(writing->Info().LastWriteTime, false);
      entry.CreationTime = common::FileTimeToDateTime(writing->Info().CreationTime, false);
    }
    ++entry.OpenAttempts;
    Log(Fmt("Unable to open file \"%s\" to determine attributes: %s (%s); attempt %d of %d", path.c_str(), e.what(),
            platform::ExceptionClassName(e).c_str(), entry.OpenAttempts, kMaxOpenAttempts),
        THvLogType::ltGeneral, THvLogPriority::lpHigh);
    if (entry.OpenAttempts >= kMaxOpenAttempts) {
      AddErrorFile(entry.Name, path, entry.CreationTime, entry.LastWriteTime, entry.Size, true);
    } else {
      remove = false;
    }
    return;
  }
  bool offered = false;
  {
    common::TDFSelectiveFeedInfo info;
    if (SelectiveCheck(*file.Stream, info)) {
      offered = true;
      AddWantedFile(*file.Stream, path, entry, &info, true);
    }
    file.Stream.reset();
  }
  if (!offered) RecordFile(entry.Name, entry.Size, entry.CreationTime, entry.LastWriteTime, true, false);
}

bool TQueuedLocation::SeenBefore(const std::string& name, int64_t size, TDateTime created, TDateTime modified) {
  const std::string_view key = std::string_view(name).substr(0, TFileRecords::kMaxNameLength);
  const bool debugLines = DebugLinesWanted();
  if (debugLines) {
    LogDebug(Fmt("Searching for \"%.*s\", \"%s\", \"%s\", \"%d\"", static_cast<int>(key.size()), key.data(),
                 HistoryDate(created).c_str(), HistoryDate(modified).c_str(), RecordSize(size)));
  }
  // The whole history, for the debug log only: a walk per lookup, so only
  // while the host says debug lines are written.
  if (DebugLogging()) {
    for (const TSeenFile& row : files_.HistoryRows()) {
      LogDebug(Fmt("Row \"%s\", \"%s\", \"%s\", \"%d\"", row.Name.c_str(), HistoryDate(row.Created).c_str(),
                   HistoryDate(row.Modified).c_str(), RecordSize(row.Size)));
    }
  }
  const bool seen = files_.InHistory(name, size, created, modified);
  if (debugLines) LogDebug(seen ? "Seen Before" : "Not Seen Before");
  return seen;
}

bool TQueuedLocation::SelectiveCheck(platform::TStream& stream, common::TDFSelectiveFeedInfo& info) {
  if (!Selective) return true;
  const int type = location_ ? location_->CRSTypeID().Value() : 0;
  if (type == 3) throw std::runtime_error("MetaIUR selective feed not implemented");
  const TSelectiveAdapterFactory factory = FindSelectiveAdapter(type);
  if (!factory) throw std::runtime_error(Fmt("Unknown file CRSTypeID \"%d\"", type));
  stream.SetPosition(0);
  std::unique_ptr<TSelectiveFeedInfoAdapter> adapter = factory(stream);
  info.CustomerNumber = adapter->GetCustomerNumber();
  info.BookingAgentSign = adapter->GetBookingAgentSign();
  info.BookingAgency = adapter->GetBookingAgency();
  info.TicketingAgentSign = adapter->GetTicketingAgentSign();
  info.TicketingAgency = adapter->GetTicketingAgency();
  if (patterns_.Count() > 0) {
    const int lines = adapter->GetRemarkLineCount();
    for (int i = 0; i < lines; ++i) {
      const std::string line = adapter->GetRemarkLine(i);
      for (int p = 0; p < patterns_.Count(); ++p) {
        const std::string& pattern = patterns_.Items(p).Pattern;
        if (PatternMatches(pattern, line)) {
          info.MatchedLines.push_back(line);
          LogDebug(Fmt("Patterns : Match  : Pattern=%s; Line=%s", pattern.c_str(), line.c_str()));
        }
      }
    }
  }
  const bool query = !info.CustomerNumber.empty() || !info.MatchedLines.empty();
  LogDebug(Fmt("Patterns : Result : Query=%d (Patterns=%d, Matched Lines=%d)", query ? 1 : 0, patterns_.Count(),
               static_cast<int>(info.MatchedLines.size())));
  return query;
}

bool TQueuedLocation::PatternMatches(std::string_view pattern, std::string_view line) {
  if (line.size() < pattern.size()) return false;
  for (std::size_t start = 0; start + pattern.size() <= line.size(); ++start) {
    bool match = true;
    for (std::size_t i = 0; i < pattern.size() && match; ++i) {
      match = pattern[i] == '?' || pattern[i] == line[start + i];
    }
    if (match) return true;
  }
  return false;
}

void TQueuedLocation::AddWantedFile(platform::TStream& stream, const std::string& path, const TLocationFileErr& entry,
                                    const common::TDFSelectiveFeedInfo* info, bool checkCap) {
  LogDebug(Fmt("\"%s\" is wanted", entry.Name.c_str()));
  crs::TCRSType type = crs::crsNone;
  try {
    std::string pnr;
    TDateTime pnrDate = 0;
    TDateTime fileDate = entry.CreationTime;
    int32_t number = 0;
    const int locationType = location_ ? location_->CRSTypeID().Value() : 0;
    if (IsUntypedLocation(locationType)) {
      number = locationType;
    } else {
      type = DetermineWantedFileType(stream, host_.MaxBookingBytes);
      std::unique_ptr<crs::TCRSPNRAttributeExtractor> extractor;
      if (type == crs::crsNone || type == crs::crsApollo || type == crs::crsBackOffice) {
        type = location_ ? location_->GetCRSType() : crs::crsNone;
      } else {
        // The IUR extractor completes its dates against the file's own date.
        const TFixedClock fileClock(entry.LastWriteTime);
        const platform::Clock& clock = type == crs::crsIUR ? fileClock : *host_.Clock;
        try {
          extractor = crs::TCrsFileFactory::CreateExtractor(type, clock);
        } catch (const crs::ECRSInvalidTypeConversion&) {
          // A format whose reader has not been installed is offered by its
          // detected type alone.
          extractor.reset();
        }
        if (extractor) {
          extractor->Extract(stream);
          pnr = extractor->PNRLocator();
          pnrDate = extractor->PNRCreationDateTime();
          fileDate = extractor->FileModifiedDateTime();
          LogDebug(Fmt("PNR: \"%s\" extracted from file", pnr.c_str()));
        }
      }
      number = WantedFileTypeNumber(stream, type, locationType);
    }
    const std::string md5 = StreamMD5(stream);
    common::TDFWantedFileEx& wanted = wantedFiles_.Add();
    wanted.Name = entry.Name;
    wanted.CreationTime = entry.CreationTime;
    wanted.LastWriteTime = entry.LastWriteTime;
    wanted.Size = RecordSize(entry.Size);
    wanted.PNRLocator = pnr;
    wanted.PNRCreationDateTime = pnrDate;
    wanted.FileModifiedDateTime = fileDate;
    wanted.CRSTypeID = number;
    wanted.MD5 = md5;
    wanted.CompanyID = location_ ? location_->CompanyID().Value() : 0;
    wanted.CRSLocationID = location_ ? location_->CRSLocationID().Value() : 0;
    wanted.Selective = Selective;
    if (info != nullptr) wanted.SelectiveFeedInfo.Assign(*info);
    files_.Offer(KeyOfListed(entry));
  } catch (const std::exception& e) {
    const int locationType = location_ ? location_->CRSTypeID().Value() : 0;
    AttributesFailed(AttributesFormatName(stream, type, locationType), path, entry, e, checkCap);
  }
  if (checkCap) CheckItemCap(wantedFiles_, kBatchCap);
}

void TQueuedLocation::AttributesFailed(const std::string& format, const std::string& path,
                                       const TLocationFileErr& entry, const std::exception& e, bool checkCap) {
  Log(Fmt("Unable to determine attributes of %s file \"%s\": %s (%s)", format.c_str(), path.c_str(), e.what(),
          platform::ExceptionClassName(e).c_str()),
      THvLogType::ltGeneral, THvLogPriority::lpHigh);
  AddErrorFile(entry.Name, path, entry.CreationTime, entry.LastWriteTime, entry.Size, checkCap);
}

common::TDFErrorFile TQueuedLocation::ErrorReport(const std::string& name, const std::string& path, TDateTime created,
                                                  TDateTime modified, int64_t size) const {
  common::TDFErrorFile error;
  error.Name = name;
  error.CreationTime = created;
  error.LastWriteTime = modified;
  error.Size = RecordSize(size);
  error.CRSLocationID = location_ ? location_->CRSLocationID().Value() : 0;
  error.Folder = path;
  return error;
}

void TQueuedLocation::AddErrorFile(const std::string& name, const std::string& path, TDateTime created,
                                   TDateTime modified, int64_t size, bool checkCap) {
  errorFiles_.Add().Assign(ErrorReport(name, path, created, modified, size));
  files_.Offer(files_.KeyOfOffered(CurrentFolder(), name, size, created, modified));
  if (checkCap) CheckItemCap(errorFiles_, kBatchCap);
}

void TQueuedLocation::CheckItemCap(const common::ThvStreamableCollection& collection, int max) {
  if (collection.Count() < max) return;
  const std::string text = Fmt("Collection has reached size of %d items (max %d)", collection.Count(), max);
  LogDebug(text);
  throw ECollectionSizeError(text);
}

void TQueuedLocation::Log(const std::string& text, THvLogType type, THvLogPriority priority) const {
  if (host_.Log) host_.Log(text, type, priority);
}

}  // namespace kestrin::datafeed
