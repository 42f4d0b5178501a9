#pragma once
// What a watched location knows about each of its files: one record per
// file, keyed by the folder it was listed from (the watched folder or the
// location's cache folder), its name, size and dates, holding the file's
// state. Each rule that moves a file from one state to another is stated
// here once; the trawl and the submission only say what happened (a
// listing, an answer of the server, an after-load action).
//
//   state          the file is                              in the history
//   Listed         listed, and could not be handled: left   no
//                  as it is for the next listing
//   Offered        in the batches of the current cycle      no
//   Refused        refused by the server, out of the        no
//                  batches: left as it is, and offered
//                  again at a listing once its wait is over
//   ActionPending  confirmed (the server has it or does     no, but never
//                  not want it); its last step (the after-  offered again
//                  load action, or the removal of its held
//                  copy) is still to be done
//   Held           handled; its error report is owed to     yes
//                  the server
//   SetAside       refused three times on the evidence      yes
//   Done           handled                                  yes
//
// A file the action moved away, or a held copy dropped from the cache, has
// no record. The history (the seen-file rows of name, dates and size) is the
// records in the last three states, whatever their folder.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "feedrecords/data_feed_shared.h"
#include "platform/date_time.h"

namespace kestrin::datafeed {

// The number of values of an enumeration whose last value is Count.
template <class TEnum>
inline constexpr std::size_t kEnumCount = static_cast<std::size_t>(TEnum::Count);

// The folder of its location a file was listed from.
enum class TFileFolder : uint8_t {
  Source,
  Cache,
  Count  // not a folder: the number of folders
};

// What tells one file of a location from another.
struct TFileKey {
  TFileFolder Folder = TFileFolder::Source;
  std::string Name;
  int64_t Size = 0;
  platform::TDateTime Created = 0;
  platform::TDateTime Modified = 0;

  auto operator<=>(const TFileKey&) const = default;  // NOLINT(modernize-use-nullptr)
};

enum class TFileState : uint8_t {
  Listed,
  Offered,
  Refused,
  ActionPending,
  Held,
  SetAside,
  Done,
  Count  // not a state: the number of states
};

// The calls that carry files to the server. A refusal is judged against
// what the server took in calls of the same kind.
enum class TFileCall : uint8_t {
  Query,
  Submission,
  Report,
  Count  // not a call: the number of calls
};

// How soon a file the server refused is offered again (or its report sent
// again): after FirstMs, then twice as long after each refusal in a row, up
// to MaxMs.
struct TRetryPace {
  int64_t FirstMs = 0;
  int64_t MaxMs = 0;

  // The wait after the refusals-th refusal in a row (from 1).
  int64_t WaitMs(int refusals) const;
};

// One row of the seen-file history; rows are ordered by the four values.
struct TSeenFile {
  std::string Name;  // at most 255 characters, letter case kept
  platform::TDateTime Created = 0;
  platform::TDateTime Modified = 0;
  int64_t Size = 0;

  auto operator<=>(const TSeenFile&) const = default;  // NOLINT(modernize-use-nullptr)
};

// A failure that comes back at every attempt, with when it was last logged
// at the default level (monotonic milliseconds).
struct TRepeatedFailure {
  std::string Reason;
  int64_t ReportedTick = 0;
  bool Reported = false;

  // Records reason; true when it is to be logged at the default level: the
  // first time, with another reason than before, or (with a reminder) when
  // it was last logged there at least reminderMs ago.
  bool Note(const std::string& reason, int64_t nowTick, std::optional<int64_t> reminderMs);
};

// How often a failure that lasts is logged again at the default level.
inline constexpr int64_t kFailureReminderMs = int64_t{3600} * 1000;

struct TFileRecord {
  TFileState State = TFileState::Listed;
  // Listed: why it could not be handled; ActionPending: why its action
  // failed.
  TRepeatedFailure Failure;
  // Refusals that count against the file, in a row, and the server's
  // message of the last refusal.
  int Refusals = 0;
  std::string RefusalReason;
  // The call of its last judged refusal, and how many files of the
  // location the server had taken by that call then.
  std::optional<TFileCall> JudgedCall;
  int64_t TakenMark = 0;
  // Refusals in a row, whether they count or not, and the monotonic tick
  // (milliseconds) before which the file is not offered again (or its
  // report not sent again).
  int RefusedInARow = 0;
  int64_t RetryTick = 0;
  // The error report owed to the server (held, or set aside), and its place
  // among the owed reports.
  std::unique_ptr<common::TDFErrorFile> Report;
  uint64_t ReportOrder = 0;

  // The server refused the file since it was last taken.
  bool WasRefused() const { return Refusals > 0 || !RefusalReason.empty(); }
};

// What a refusal of the server came to for one file.
struct TRefusalVerdict {
  // The server took other files of the location by the same call in the
  // same turn, or since the file's previous refusal: the refusal counts
  // against the file.
  bool Counts = false;
  int Refusals = 0;
  // The last refusal allowed: a booking is set aside, a report given up.
  bool Final = false;
  // Otherwise: how long the file (or its report) waits before it is offered
  // (sent) again.
  int64_t RetryInMs = 0;
};

class TFileRecords {
 public:
  // Refusals that count against a file before it is set aside (a booking)
  // or given up (an error report).
  static constexpr int kMaxRefusals = 3;
  // Longest name a history row keeps.
  static constexpr std::size_t kMaxNameLength = 255;

  explicit TFileRecords(TRetryPace pace = {}) : pace_(pace) {}

  // ---- questions
  const TFileRecord* Find(const TFileKey& key) const;
  // Whether the history holds a file of these values, in either folder.
  bool InHistory(std::string_view name, int64_t size, platform::TDateTime created, platform::TDateTime modified) const;
  bool ActionPending(const TFileKey& key) const;
  // Whether the file may be offered (its report sent) at nowTick: no
  // refusal of the server makes it wait.
  bool RetryDue(const TFileKey& key, int64_t nowTick) const;
  // Whether a refusal counts against the file (the server took other files
  // meanwhile).
  bool RefusalsCount(const TFileKey& key) const;
  // The key of the file of folder that the server's record names (its size
  // is the low 32 bits of the file's), the one in the batches first; a key
  // of these values when there is none.
  TFileKey KeyOfOffered(TFileFolder folder, const std::string& name, int64_t size, platform::TDateTime created,
                        platform::TDateTime modified) const;
  // The number of files in state (in folder).
  int Count(TFileState state) const;
  int Count(TFileFolder folder, TFileState state) const;
  // Whether a file of folder was left for its next listing (not handled, or
  // refused by the server).
  bool LeftForNextListing(TFileFolder folder) const;

  // ---- what moves a record
  // The file goes into the batches. A file set aside stays so (its error
  // report is in the batch).
  void Offer(const TFileKey& key);
  // The batches are dropped: their files are left for the next listing.
  void Withdraw();
  // The file leaves the batches, left for the next listing.
  void Withdraw(const TFileKey& key);
  // The file could not be handled; true when this is to be logged at the
  // default level (see TRepeatedFailure::Note).
  bool NotHandled(const TFileKey& key, const std::string& reason, int64_t nowTick);
  // The file was handled without a failure this time: one left for the
  // next listing for a failure to handle it is no more.
  void Handled(const TFileKey& key);
  // The file's last step is done and it stayed where it was: it enters the
  // history (a file set aside stays set aside).
  void Recorded(const TFileKey& key);
  // The file left its folder (moved away, or a held copy dropped).
  void Gone(const TFileKey& key);
  // The server has the file, or answered that it does not want it: it is
  // never offered again while it stays unchanged, and only its last step is
  // left to do (ActionPending until Recorded or Gone). A file in the history
  // is left as it is.
  void Confirmed(const TFileKey& key);
  // The file is handled but its after-load action failed; true when this is
  // to be logged at the default level (with an hourly reminder).
  bool ActionFailed(const TFileKey& key, const std::string& reason, int64_t nowTick);
  // The file enters the history with its error report owed to the server
  // (a file set aside stays set aside).
  void Hold(const TFileKey& key, const common::TDFErrorFile& report);
  // The server took the file's error report.
  void Reported(const TFileKey& key);
  // The server refused the file by call with reason, at nowTick. Only a
  // refusal of the file alone is judged; one of a group it was refused in
  // only leaves it for a later listing (a report stays owed). Either way the
  // file waits before it is offered again (its report sent again), longer
  // at each refusal in a row (TRetryPace). A booking refused for the last
  // time is set aside (its error report is then owed: Hold); a report
  // refused for the last time is given up.
  TRefusalVerdict Refused(const TFileKey& key, TFileCall call, const std::string& reason, bool alone, int64_t nowTick);
  // After a complete listing of folder: files left for the next listing
  // that it does not hold are forgotten, and so is a file whose after-load
  // action is pending when it holds another file of that name (the file
  // changed: a new booking). One not listed at all keeps its pending
  // action: a share that blinks must not make it a new booking.
  void ForgetUnlisted(TFileFolder folder, const std::set<TFileKey>& listed);
  // Empties the history and forgets refusals, set-aside files included;
  // true when it forgot files of the cache folder (held files in the
  // history, or refused and waiting), which only a listing of the cache
  // folder offers again.
  bool ClearHistory();

  // ---- what the server took: the evidence against a refused file
  // A location's turn of submission begins.
  void BeginTurn();
  void Taken(TFileCall call, int files);
  bool TakenThisTurn(TFileCall call) const;

  // ---- views
  // The history rows (name cut to kMaxNameLength).
  std::set<TSeenFile> HistoryRows() const;
  // The files whose after-load action is pending.
  std::vector<TFileKey> PendingActions() const;
  // The owed error reports of folder, in the order they became owed, with
  // the key of each.
  std::vector<std::pair<TFileKey, const common::TDFErrorFile*>> OwedReports(TFileFolder folder) const;
  int OwedReportCount() const { return owedReports_; }

 private:
  using TRecords = std::map<TFileKey, TFileRecord>;
  static bool InHistoryState(TFileState state) {
    return state == TFileState::Held || state == TFileState::SetAside || state == TFileState::Done;
  }
  TFileRecord& At(const TFileKey& key);
  void SetState(TFileRecord& record, TFileFolder folder, TFileState state);
  void Erase(TRecords::iterator it);
  void Owe(TFileRecord& record, const common::TDFErrorFile& report);
  void Settle(TFileRecord& record);
  // The records of folder named name.
  std::pair<TRecords::const_iterator, TRecords::const_iterator> Named(TFileFolder folder,
                                                                      const std::string& name) const;

  TRetryPace pace_;
  TRecords records_;
  // Records by folder and state (for the questions asked at every listing).
  std::array<std::array<int, kEnumCount<TFileState>>, kEnumCount<TFileFolder>> counts_{};
  int owedReports_ = 0;
  uint64_t nextReportOrder_ = 0;
  // Files the server took, by call, since the location was made, and at the
  // beginning of the turn.
  std::array<int64_t, kEnumCount<TFileCall>> taken_{};
  std::array<int64_t, kEnumCount<TFileCall>> turnStart_{};
};

}  // namespace kestrin::datafeed
