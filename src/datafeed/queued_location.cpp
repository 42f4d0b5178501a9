#include "datafeed/queued_location.h"

#include "datafeed/data_feeder.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;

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

void TSeenFiles::Add(std::string_view name, platform::TDateTime created, platform::TDateTime modified, int64_t size) {
  rows_.insert(TSeenFile{std::string(name.substr(0, kMaxNameLength)), created, modified, size});
}

bool TSeenFiles::Contains(std::string_view name, platform::TDateTime created, platform::TDateTime modified,
                          int64_t size) const {
  return rows_.contains(TSeenFile{std::string(name.substr(0, kMaxNameLength)), created, modified, size});
}

TLocationHost FeederLocationHost(TDataFeeder& feeder) {
  TLocationHost host;
  host.ServerTime = [&feeder] { return feeder.ServerTime(); };
  host.Offline = [&feeder] { return feeder.Offline(); };
  host.Log = [&feeder](const std::string& text, THvLogType type, THvLogPriority priority) {
    feeder.Log(text, type, priority);
  };
  host.Clock = &feeder.Clock();
  return host;
}

TQueuedLocation::TQueuedLocation(TLocationHost host) : host_(std::move(host)) {}

TQueuedLocation::TQueuedLocation(TDataFeeder& feeder) : TQueuedLocation(FeederLocationHost(feeder)) {}

TQueuedLocation::~TQueuedLocation() = default;

void TQueuedLocation::SetLocation(std::unique_ptr<workitems::TCRSLocation> record) {
  if (record.get() == location_.get()) {
    (void)record.release();
    return;
  }
  location_ = std::move(record);
  ResolvePaths();
}

std::string TQueuedLocation::Name() const { return location_ ? location_->Name().Value() : std::string(); }

void TQueuedLocation::ResolvePaths() {}

void TQueuedLocation::RecordFile(const std::string& name, int64_t size, platform::TDateTime created,
                                 platform::TDateTime modified, bool doAction, bool /*deleteCached*/) {
  bool done = true;
  if (doAction) DoAfterLoadAction(FilePath(name), done);
  if (done) seenFiles_.Add(name, created, modified, size);
}

void TQueuedLocation::DoAfterLoadAction(const std::string& /*fileName*/, bool& done) { done = true; }

void TQueuedLocation::ScheduleNextRun(int seconds) {
  lastRunTick_ = host_.Clock->TickMs();
  nextRunTick_ = lastRunTick_ + int64_t{seconds} * 1000;
}

bool TQueuedLocation::RunDue() const { return host_.Clock->TickMs() >= nextRunTick_; }

void TQueuedLocation::MarkListed() { readyAtTick_ = host_.Clock->TickMs() + int64_t{kReadyDelaySec} * 1000; }

bool TQueuedLocation::ReadyForFeed() const { return host_.Clock->TickMs() >= readyAtTick_; }

void TQueuedLocation::ResetState() {
  lastRunTick_ = nextRunTick_ = readyAtTick_ = 0;
  ClearBatches();
  ClearHistory();
  patterns_.Clear();
  PatternCountdown = 0;
  rules_.Clear();
  RuleCountdown = 0;
  Selective = false;
}

void TQueuedLocation::ClearBatches() {
  errorFiles_.Clear();
  submissions_.Clear();
  wantedFiles_.Clear();
}

void TQueuedLocation::ClearHistory() { seenFiles_.Clear(); }

std::string TQueuedLocation::LocationCacheFolder() const { return {}; }

std::string TQueuedLocation::FolderPath() const { return {}; }

std::string TQueuedLocation::StreamMD5(platform::TStream& /*stream*/) { return {}; }

std::string TQueuedLocation::FileMD5(const std::string& /*fileName*/) { return {}; }

void TQueuedLocation::Trawl(const TCancelCheck& /*cancelCheck*/) {}

void TQueuedLocation::HandleListedFile(TLocationFileErr& /*entry*/, bool& /*remove*/) {}

bool TQueuedLocation::SeenBefore(const std::string& name, int64_t size, platform::TDateTime created,
                                 platform::TDateTime modified) {
  return seenFiles_.Contains(name, created, modified, size);
}

bool TQueuedLocation::SelectiveCheck(platform::TStream& /*stream*/, common::TDFSelectiveFeedInfo& /*info*/) {
  return true;
}

void TQueuedLocation::AddWantedFile(platform::TStream& /*stream*/, const std::string& /*path*/,
                                    const TLocationFileErr& /*entry*/, const common::TDFSelectiveFeedInfo* /*info*/,
                                    bool /*checkCap*/) {}

void TQueuedLocation::AddErrorFile(const std::string& /*name*/, const std::string& /*path*/,
                                   platform::TDateTime /*created*/, platform::TDateTime /*modified*/, int64_t /*size*/,
                                   bool /*checkCap*/) {}

void TQueuedLocation::CheckItemCap(const common::ThvStreamableCollection& /*collection*/, int /*max*/) {}

bool TQueuedLocation::PatternMatches(std::string_view /*pattern*/, std::string_view /*line*/) { return false; }

void TQueuedLocation::Log(const std::string& text, THvLogType type, THvLogPriority priority) const {
  if (host_.Log) host_.Log(text, type, priority);
}

void TQueuedLocation::ResolveToken(const std::string& /*name*/, const std::string& /*format*/,
                                   std::string& /*value*/) const {}

void TQueuedLocation::ListFolder(const TCancelCheck& /*cancelCheck*/) {}

}  // namespace kestrin::datafeed
