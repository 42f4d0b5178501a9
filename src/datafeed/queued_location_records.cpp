/*
 * Keeps one record per file key (folder, name, size, created, modified) in an ordered map, with a
 * count per folder and state that At, SetState and Erase keep in step with the map. The event
 * methods (Offer, Withdraw, NotHandled, Handled, Confirmed, ActionFailed, Hold, Reported, Refused,
 * Recorded, Gone) each move one record, or all offered ones, between states, creating it on demand
 * through At. Refusals are judged against taken_, a running count of files the server took by each
 * call, compared with the snapshot that BeginTurn stores in turnStart_. Owed error reports are
 * counted in owedReports_ by Owe and Settle, and OwedReports returns them in the order they were
 * owed.
 */
#include "datafeed/queued_location_records.h"

#include <algorithm>
#include <limits>

namespace kestrin::datafeed {

namespace {

// The enumerators' values are used directly as indexes into counts_, taken_ and turnStart_, so
// each must stay below its array's size.
std::size_t FolderIndex(TFileFolder folder) { return static_cast<std::size_t>(folder); }
std::size_t StateIndex(TFileState state) { return static_cast<std::size_t>(state); }
std::size_t CallIndex(TFileCall call) { return static_cast<std::size_t>(call); }

}  // namespace

// Doubles FirstMs once per refusal after the first and caps the result at MaxMs; negative settings
// count as 0. With FirstMs 30000 and MaxMs 300000: 1 refusal gives 30000, 4 give 240000, and 5
// give 480000, capped to 300000.
int64_t TRetryPace::WaitMs(int refusals) const {
  int64_t wait = std::max<int64_t>(FirstMs, 0);
  // Doubling stops once MaxMs is reached, so a long run of refusals cannot overflow the wait.
  for (int i = 1; i < refusals && wait < MaxMs; ++i) wait *= 2;
  return std::min(wait, std::max<int64_t>(MaxMs, 0));
}

// Returns true when the failure is to be logged: the first time, when the reason changed, or once
// reminderMs has passed. With a reminder of 3600000 and the same reason noted at ticks 1000, 2000
// and 3601000, only the first and third return true. Without a reminder, an unchanged reason is
// logged once.
bool TRepeatedFailure::Note(const std::string& reason, int64_t nowTick, std::optional<int64_t> reminderMs) {
  if (Reported && Reason == reason && !(reminderMs && nowTick - ReportedTick >= *reminderMs)) return false;
  Reason = reason;
  ReportedTick = nowTick;
  Reported = true;
  return true;
}

// ---- questions

const TFileRecord* TFileRecords::Find(const TFileKey& key) const {
  const auto it = records_.find(key);
  return it == records_.end() ? nullptr : &it->second;
}

// The same file may have been recorded from either the watched folder or the cache, so both keys
// are tried.
bool TFileRecords::InHistory(std::string_view name, int64_t size, platform::TDateTime created,
                             platform::TDateTime modified) const {
  for (TFileFolder folder : {TFileFolder::Source, TFileFolder::Cache}) {
    const TFileRecord* record = Find(TFileKey{folder, std::string(name), size, created, modified});
    if (record != nullptr && InHistoryState(record->State)) return true;
  }
  return false;
}

bool TFileRecords::ActionPending(const TFileKey& key) const {
  const TFileRecord* record = Find(key);
  return record != nullptr && record->State == TFileState::ActionPending;
}

bool TFileRecords::RetryDue(const TFileKey& key, int64_t nowTick) const {
  const TFileRecord* record = Find(key);
  return record == nullptr || nowTick >= record->RetryTick;
}

bool TFileRecords::RefusalsCount(const TFileKey& key) const {
  const TFileRecord* record = Find(key);
  return record != nullptr && record->Refusals > 0;
}

// Starts at the smallest key that can carry this folder and name, then walks on while both still
// match.
std::pair<TFileRecords::TRecords::const_iterator, TFileRecords::TRecords::const_iterator> TFileRecords::Named(
    TFileFolder folder, const std::string& name) const {
  constexpr double kEarliest = std::numeric_limits<double>::lowest();
  auto first = records_.lower_bound(TFileKey{folder, name, std::numeric_limits<int64_t>::min(), kEarliest, kEarliest});
  auto last = first;
  while (last != records_.end() && last->first.Folder == folder && last->first.Name == name) ++last;
  return {first, last};
}

// Sizes are compared on their low 32 bits only, so a size of 4294967396 matches one of 100. An
// Offered record wins; otherwise the first record with matching values is used, and without any
// match a fresh key is built.
TFileKey TFileRecords::KeyOfOffered(TFileFolder folder, const std::string& name, int64_t size,
                                    platform::TDateTime created, platform::TDateTime modified) const {
  const auto [first, last] = Named(folder, name);
  const TFileKey* named = nullptr;
  for (auto it = first; it != last; ++it) {
    const TFileKey& key = it->first;
    if (key.Created != created || key.Modified != modified ||
        static_cast<uint32_t>(key.Size) != static_cast<uint32_t>(size))
      continue;
    if (it->second.State == TFileState::Offered) return key;
    if (named == nullptr) named = &key;
  }
  return named != nullptr ? *named : TFileKey{folder, name, size, created, modified};
}

int TFileRecords::Count(TFileState state) const {
  int count = 0;
  for (const auto& folder : counts_) count += folder[StateIndex(state)];
  return count;
}

int TFileRecords::Count(TFileFolder folder, TFileState state) const {
  return counts_[FolderIndex(folder)][StateIndex(state)];
}

// Listed and Refused records are files left for the folder's next listing.
bool TFileRecords::LeftForNextListing(TFileFolder folder) const {
  return Count(folder, TFileState::Listed) > 0 || Count(folder, TFileState::Refused) > 0;
}

// ---- bookkeeping

TFileRecord& TFileRecords::At(const TFileKey& key) {
  // A new record is counted under its default State, so later SetState and Erase calls balance.
  const auto [it, added] = records_.try_emplace(key);
  if (added) ++counts_[FolderIndex(key.Folder)][StateIndex(it->second.State)];
  return it->second;
}

// folder must be the record's own key folder, or the counts drift.
void TFileRecords::SetState(TFileRecord& record, TFileFolder folder, TFileState state) {
  --counts_[FolderIndex(folder)][StateIndex(record.State)];
  record.State = state;
  ++counts_[FolderIndex(folder)][StateIndex(state)];
}

// Any owed report is settled before removal so that owedReports_ stays equal to the records
// holding a report.
void TFileRecords::Erase(TRecords::iterator it) {
  --counts_[FolderIndex(it->first.Folder)][StateIndex(it->second.State)];
  Settle(it->second);
  records_.erase(it);
}

// Only the first report of a record raises the count; a later one replaces the contents and moves
// the record to the end of the owed order.
void TFileRecords::Owe(TFileRecord& record, const common::TDFErrorFile& report) {
  if (!record.Report) {
    record.Report = std::make_unique<common::TDFErrorFile>();
    ++owedReports_;
  }
  record.Report->Assign(report);
  record.ReportOrder = nextReportOrder_++;
}

void TFileRecords::Settle(TFileRecord& record) {
  if (!record.Report) return;
  record.Report.reset();
  --owedReports_;
}

namespace {

// A new count of refusals begins (the file was taken, or is judged by
// another rule from now on).
void ForgetRefusals(TFileRecord& record) {
  record.Refusals = 0;
  record.RefusalReason.clear();
  record.JudgedCall.reset();
  record.TakenMark = 0;
  record.RefusedInARow = 0;
  record.RetryTick = 0;
}

}  // namespace

// ---- what moves a record

void TFileRecords::Offer(const TFileKey& key) {
  TFileRecord& record = At(key);
  // A set-aside file keeps its state even when it is offered again.
  if (record.State == TFileState::SetAside) return;
  record.Failure = {};
  SetState(record, key.Folder, TFileState::Offered);
}

// Each offered record goes back to Refused, keeping its wait, when it was refused before;
// otherwise it is dropped. next is taken before Erase because erasing invalidates it.
void TFileRecords::Withdraw() {
  for (auto it = records_.begin(); it != records_.end();) {
    const auto next = std::next(it);
    if (it->second.State == TFileState::Offered) {
      if (it->second.WasRefused()) {
        SetState(it->second, it->first.Folder, TFileState::Refused);
      } else {
        Erase(it);
      }
    }
    it = next;
  }
}

void TFileRecords::Withdraw(const TFileKey& key) {
  const auto it = records_.find(key);
  if (it == records_.end() || it->second.State != TFileState::Offered) return;
  if (it->second.WasRefused()) {
    SetState(it->second, key.Folder, TFileState::Refused);
  } else {
    Erase(it);
  }
}

// The file stays Listed for another attempt; the return value says whether its failure is to be
// logged.
bool TFileRecords::NotHandled(const TFileKey& key, const std::string& reason, int64_t nowTick) {
  TFileRecord& record = At(key);
  SetState(record, key.Folder, TFileState::Listed);
  return record.Failure.Note(reason, nowTick, kFailureReminderMs);
}

void TFileRecords::Handled(const TFileKey& key) {
  const auto it = records_.find(key);
  // Only a Listed record is affected; any other state is left alone.
  if (it == records_.end() || it->second.State != TFileState::Listed) return;
  if (it->second.WasRefused()) {
    it->second.Failure = {};
    SetState(it->second, key.Folder, TFileState::Refused);
  } else {
    Erase(it);
  }
}

void TFileRecords::Recorded(const TFileKey& key) {
  TFileRecord& record = At(key);
  record.Failure = {};
  // Held and set-aside records keep their state: the first still owes its report and the second
  // stays out of the offers.
  if (record.State == TFileState::SetAside || record.State == TFileState::Held) return;
  ForgetRefusals(record);
  SetState(record, key.Folder, TFileState::Done);
}

void TFileRecords::Gone(const TFileKey& key) {
  const auto it = records_.find(key);
  if (it != records_.end()) Erase(it);
}

void TFileRecords::Confirmed(const TFileKey& key) {
  TFileRecord& record = At(key);
  // A file already in a history state keeps it, so a late confirmation cannot undo a completed
  // record.
  if (InHistoryState(record.State)) return;
  record.Failure = {};
  ForgetRefusals(record);
  SetState(record, key.Folder, TFileState::ActionPending);
}

// The failure is logged on the same terms as NotHandled; the file stays ActionPending so that only
// its action is retried.
bool TFileRecords::ActionFailed(const TFileKey& key, const std::string& reason, int64_t nowTick) {
  TFileRecord& record = At(key);
  ForgetRefusals(record);
  SetState(record, key.Folder, TFileState::ActionPending);
  return record.Failure.Note(reason, nowTick, kFailureReminderMs);
}

void TFileRecords::Hold(const TFileKey& key, const common::TDFErrorFile& report) {
  TFileRecord& record = At(key);
  record.Failure = {};
  // The report's refusals are counted afresh.
  ForgetRefusals(record);
  if (record.State != TFileState::SetAside) SetState(record, key.Folder, TFileState::Held);
  Owe(record, report);
}

// Settles the owed report; a Held record then becomes Done, while a set-aside one keeps its state.
void TFileRecords::Reported(const TFileKey& key) {
  const auto it = records_.find(key);
  if (it == records_.end()) return;
  Settle(it->second);
  ForgetRefusals(it->second);
  if (it->second.State == TFileState::Held) SetState(it->second, key.Folder, TFileState::Done);
}

// Example: taken_ is 5 and this turn began at 3, so a first lone refusal counts (5 > 3), giving
// Refusals 1 and TakenMark 5. A second refusal while taken_ stays 5 does not count; once it
// reaches 7, the next one does (Refusals 2). A refusal that is not alone never counts but still
// lengthens the wait.
TRefusalVerdict TFileRecords::Refused(const TFileKey& key, TFileCall call, const std::string& reason, bool alone,
                                      int64_t nowTick) {
  TFileRecord& record = At(key);
  record.RefusalReason = reason;
  // Whatever the verdict, the file (or its report) waits longer at each
  // refusal in a row: a server that refuses it for ever is asked about it
  // a few times an hour, not at every turn.
  ++record.RefusedInARow;
  TRefusalVerdict verdict;
  verdict.RetryInMs = pace_.WaitMs(record.RefusedInARow);
  record.RetryTick = nowTick + verdict.RetryInMs;
  if (alone) {
    // Evidence against the file: the server took other files of the
    // location by this call since the file's previous refusal, or in this
    // turn when it was not refused before.
    const int64_t since = record.JudgedCall == call ? record.TakenMark : turnStart_[CallIndex(call)];
    verdict.Counts = taken_[CallIndex(call)] > since;
    record.JudgedCall = call;
    record.TakenMark = taken_[CallIndex(call)];
    if (verdict.Counts) ++record.Refusals;
  }
  verdict.Refusals = record.Refusals;
  verdict.Final = verdict.Counts && record.Refusals >= kMaxRefusals;
  // A report's record stays in the history whatever happens; a final refusal only gives up the
  // owed report.
  if (call == TFileCall::Report) {
    // The file is in the history whatever becomes of its report.
    if (verdict.Final) {
      Settle(record);
      ForgetRefusals(record);
      verdict.RetryInMs = 0;
      if (record.State == TFileState::Held) SetState(record, key.Folder, TFileState::Done);
    }
    return verdict;
  }
  if (verdict.Final) {
    ForgetRefusals(record);
    verdict.RetryInMs = 0;
    SetState(record, key.Folder, TFileState::SetAside);
  } else {
    SetState(record, key.Folder, TFileState::Refused);
  }
  return verdict;
}

// Nothing is scanned when the folder has no left-over or ActionPending records. Listed and Refused
// records absent from the listing are dropped. An ActionPending record is dropped only when the
// same name is listed with other values, so a folder that lists empty keeps pending actions.
void TFileRecords::ForgetUnlisted(TFileFolder folder, const std::set<TFileKey>& listed) {
  if (!LeftForNextListing(folder) && Count(folder, TFileState::ActionPending) == 0) return;
  std::set<std::string> names;
  for (const TFileKey& key : listed) names.insert(key.Name);
  for (auto it = records_.begin(); it != records_.end();) {
    const auto next = std::next(it);
    const TFileKey& key = it->first;
    const TFileState state = it->second.State;
    if (key.Folder == folder && !listed.contains(key)) {
      const bool left = state == TFileState::Listed || state == TFileState::Refused;
      const bool changed = state == TFileState::ActionPending && names.contains(key.Name);
      if (left || changed) Erase(it);
    }
    it = next;
  }
}

// History and Refused records are erased; every other record stays but loses its refusal count.
// The result says whether any cache-folder record went.
bool TFileRecords::ClearHistory() {
  bool heldFiles = false;
  for (auto it = records_.begin(); it != records_.end();) {
    const auto next = std::next(it);
    const TFileState state = it->second.State;
    if (InHistoryState(state) || state == TFileState::Refused) {
      // A held file forgotten, set aside or waiting after a refusal, is
      // still in the cache folder: only a listing of it brings it back.
      if (it->first.Folder == TFileFolder::Cache) heldFiles = true;
      Erase(it);
    } else {
      ForgetRefusals(it->second);
    }
    it = next;
  }
  return heldFiles;
}

// ---- the evidence

void TFileRecords::BeginTurn() { turnStart_ = taken_; }

void TFileRecords::Taken(TFileCall call, int files) { taken_[CallIndex(call)] += files; }

bool TFileRecords::TakenThisTurn(TFileCall call) const { return taken_[CallIndex(call)] > turnStart_[CallIndex(call)]; }

// ---- views

std::set<TSeenFile> TFileRecords::HistoryRows() const {
  std::set<TSeenFile> rows;
  for (const auto& [key, record] : records_) {
    if (InHistoryState(record.State))
      rows.insert(TSeenFile{key.Name.substr(0, kMaxNameLength), key.Created, key.Modified, key.Size});
  }
  return rows;
}

std::vector<TFileKey> TFileRecords::PendingActions() const {
  std::vector<TFileKey> keys;
  for (const auto& [key, record] : records_) {
    if (record.State == TFileState::ActionPending) keys.push_back(key);
  }
  return keys;
}

// The map is scanned only when some report is owed. Sorting by ReportOrder returns the oldest owed
// report first, and the pointers stay valid only while their records are unchanged.
std::vector<std::pair<TFileKey, const common::TDFErrorFile*>> TFileRecords::OwedReports(TFileFolder folder) const {
  std::vector<std::pair<TFileKey, const TFileRecord*>> owed;
  if (owedReports_ > 0) {
    for (const auto& [key, record] : records_) {
      if (key.Folder == folder && record.Report) owed.emplace_back(key, &record);
    }
  }
  std::sort(owed.begin(), owed.end(),
            [](const auto& a, const auto& b) { return a.second->ReportOrder < b.second->ReportOrder; });
  std::vector<std::pair<TFileKey, const common::TDFErrorFile*>> reports;
  reports.reserve(owed.size());
  for (const auto& [key, record] : owed) reports.emplace_back(key, record->Report.get());
  return reports;
}

}  // namespace kestrin::datafeed
