// The rules of a location's file records: what each listing, answer of the
// server and after-load action makes of a file, and when a refusal of the
// server counts against one.
#include "datafeed/queued_location_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrin::datafeed {
namespace {

const TFileKey kBooking{TFileFolder::Source, "b.xml", 120, 1.5, 2.5};

// An event of a file's life, as the trawl and the submission report it.
enum class TEvent {
  Offer,               // into the batches
  Withdraw,            // the batches dropped
  NotHandled,          // could not be handled at its listing
  Handled,             // handled without a failure
  Recorded,            // last step done, stays in its folder
  Gone,                // moved away
  ActionFailed,        // handled, its after-load action failed
  Hold,                // an error file, its report owed
  Reported,            // the server took its report
  RefusedOnEvidence,   // refused alone while the server took other files of the location
  RefusedAlone,        // refused alone, the server taking nothing else
  RefusedTogether,     // refused in a group the search stopped at
  ReportRefused,       // its report refused alone while the server took other reports
  ReportRefusedAlone,  // its report refused alone, the server taking nothing else
  ClearHistory,        // the server's history reset
};

void Apply(TFileRecords& records, TEvent event, const TFileKey& key = kBooking) {
  common::TDFErrorFile report;
  report.Name = key.Name;
  switch (event) {
    case TEvent::Offer: records.Offer(key); break;
    case TEvent::Withdraw: records.Withdraw(); break;
    case TEvent::NotHandled: records.NotHandled(key, "cannot read it", 0); break;
    case TEvent::Handled: records.Handled(key); break;
    case TEvent::Recorded: records.Recorded(key); break;
    case TEvent::Gone: records.Gone(key); break;
    case TEvent::ActionFailed: records.ActionFailed(key, "no destination", 0); break;
    case TEvent::Hold: records.Hold(key, report); break;
    case TEvent::Reported: records.Reported(key); break;
    case TEvent::RefusedOnEvidence:
      records.BeginTurn();
      records.Taken(TFileCall::Submission, 1);
      records.Refused(key, TFileCall::Submission, "refused", true, 0);
      break;
    case TEvent::RefusedAlone:
      records.BeginTurn();
      records.Refused(key, TFileCall::Submission, "refused", true, 0);
      break;
    case TEvent::RefusedTogether:
      records.BeginTurn();
      records.Taken(TFileCall::Submission, 1);
      records.Refused(key, TFileCall::Submission, "refused", false, 0);
      break;
    case TEvent::ReportRefused:
      records.BeginTurn();
      records.Taken(TFileCall::Report, 1);
      records.Refused(key, TFileCall::Report, "refused", true, 0);
      break;
    case TEvent::ReportRefusedAlone:
      records.BeginTurn();
      records.Refused(key, TFileCall::Report, "refused", true, 0);
      break;
    case TEvent::ClearHistory: records.ClearHistory(); break;
  }
}

using E = TEvent;
using S = TFileState;

TEST(FileRecords, EachEventMovesAFileToItsState) {
  struct Case {
    const char* Name;
    std::vector<TEvent> Events;
    std::optional<TFileState> End;  // none: no record is left
    bool InHistory;
    int OwedReports;
  };
  const Case cases[] = {
      {"taken, it enters the history", {E::Offer, E::Recorded}, S::Done, true, 0},
      {"moved away, nothing is kept", {E::Offer, E::Gone}, std::nullopt, false, 0},
      {"its action failed: pending, out of the history", {E::Offer, E::ActionFailed}, S::ActionPending, false, 0},
      {"its pending action done", {E::Offer, E::ActionFailed, E::Recorded}, S::Done, true, 0},
      {"a new file whose batch was dropped is forgotten", {E::Offer, E::Withdraw}, std::nullopt, false, 0},
      {"a refused file whose batch was dropped stays refused",
       {E::Offer, E::RefusedAlone, E::Offer, E::Withdraw},
       S::Refused,
       false,
       0},
      {"not handled: left for the next listing", {E::NotHandled}, S::Listed, false, 0},
      {"not handled, then handled", {E::NotHandled, E::Handled}, std::nullopt, false, 0},
      {"an error file held: in the history, its report owed", {E::Offer, E::Hold}, S::Held, true, 1},
      {"a held report taken", {E::Offer, E::Hold, E::Reported}, S::Done, true, 0},
      {"three refusals on the evidence set it aside",
       {E::Offer, E::RefusedOnEvidence, E::Offer, E::RefusedOnEvidence, E::Offer, E::RefusedOnEvidence},
       S::SetAside,
       true,
       0},
      {"refusals without evidence never set it aside",
       {E::Offer, E::RefusedAlone, E::Offer, E::RefusedAlone, E::Offer, E::RefusedAlone, E::Offer, E::RefusedAlone},
       S::Refused,
       false,
       0},
      {"refusals in a group never set it aside",
       {E::Offer, E::RefusedTogether, E::Offer, E::RefusedTogether, E::Offer, E::RefusedTogether},
       S::Refused,
       false,
       0},
      {"taken after two refusals: the count ends",
       {E::Offer, E::RefusedOnEvidence, E::Offer, E::RefusedOnEvidence, E::Offer, E::Recorded, E::Offer,
        E::RefusedOnEvidence},
       S::Refused,
       false,
       0},
      {"set aside, offered again: still set aside",
       {E::RefusedOnEvidence, E::RefusedOnEvidence, E::RefusedOnEvidence, E::Offer},
       S::SetAside,
       true,
       0},
      {"the history reset ends the set-aside",
       {E::RefusedOnEvidence, E::RefusedOnEvidence, E::RefusedOnEvidence, E::ClearHistory},
       std::nullopt,
       false,
       0},
      {"the history reset keeps a pending action",
       {E::Offer, E::ActionFailed, E::ClearHistory},
       S::ActionPending,
       false,
       0},
      {"a report refused without evidence stays owed", {E::Offer, E::Hold, E::ReportRefusedAlone}, S::Held, true, 1},
      {"a report refused three times on the evidence is given up",
       {E::Offer, E::Hold, E::ReportRefused, E::ReportRefused, E::ReportRefused},
       S::Done,
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileRecords records;
    for (TEvent event : c.Events) Apply(records, event);
    const TFileRecord* record = records.Find(kBooking);
    ASSERT_EQ(record != nullptr, c.End.has_value());
    if (record != nullptr) {
      EXPECT_EQ(static_cast<int>(record->State), static_cast<int>(*c.End));
    }
    EXPECT_EQ(records.InHistory(kBooking.Name, kBooking.Size, kBooking.Created, kBooking.Modified), c.InHistory);
    EXPECT_EQ(records.OwedReportCount(), c.OwedReports);
    EXPECT_EQ(records.HistoryRows().size(), c.InHistory ? 1u : 0u);
  }
}

// A refusal counts against a file only when the server took other files of
// the location by the same call in the same turn, or since the file's
// previous refusal; each file taken is evidence for one refusal only.
TEST(FileRecords, ARefusalCountsOnlyWhenTheServerTookOtherFilesMeanwhile) {
  TFileRecords records;
  const auto refuse = [&] { return records.Refused(kBooking, TFileCall::Submission, "refused", true, 0); };

  records.BeginTurn();
  records.Taken(TFileCall::Submission, 2);
  TRefusalVerdict verdict = refuse();
  EXPECT_TRUE(verdict.Counts);
  EXPECT_EQ(verdict.Refusals, 1);

  // Alone in the next turn: the takes of the previous turn were counted.
  records.BeginTurn();
  EXPECT_FALSE(refuse().Counts);
  // Answers of another call are no evidence against a refused submission.
  records.BeginTurn();
  records.Taken(TFileCall::Query, 5);
  EXPECT_FALSE(refuse().Counts);
  // Another booking taken in a turn between: the next refusal counts.
  records.BeginTurn();
  records.Taken(TFileCall::Submission, 1);
  records.BeginTurn();
  verdict = refuse();
  EXPECT_TRUE(verdict.Counts);
  EXPECT_EQ(verdict.Refusals, 2);
  EXPECT_FALSE(verdict.Final);

  records.BeginTurn();
  records.Taken(TFileCall::Submission, 1);
  verdict = refuse();
  EXPECT_TRUE(verdict.Final);
  EXPECT_EQ(static_cast<int>(records.Find(kBooking)->State), static_cast<int>(TFileState::SetAside));
}

// A refused file waits before it is offered again (a refused report before
// it is sent again), twice as long after each refusal in a row, whether the
// refusal counts against it or not, up to the longest wait; taken, it waits
// no more and a new refusal begins the count again.
TEST(FileRecords, ARefusedFileWaitsLongerAtEachRefusalInARowUpToTheLongestWait) {
  TFileRecords records(TRetryPace{1000, 5000});
  const TFileKey report{TFileFolder::Source, "r.xml", 7, 1, 1};
  EXPECT_TRUE(records.RetryDue(kBooking, 0)) << "never refused";
  struct Case {
    TFileCall Call;
    bool Alone;
    bool Evidence;
    int64_t Wait;
  };
  int64_t now = 100;
  const auto refuse = [&](const TFileKey& key, const Case& c) {
    records.BeginTurn();
    if (c.Evidence) records.Taken(c.Call, 1);
    return records.Refused(key, c.Call, "refused", c.Alone, now);
  };
  // A booking: refused in a group, alone, on the evidence; the wait grows
  // all the same.
  for (const Case& c : {Case{TFileCall::Query, false, false, 1000}, Case{TFileCall::Submission, true, false, 2000},
                        Case{TFileCall::Submission, true, true, 4000}, Case{TFileCall::Query, true, false, 5000},
                        Case{TFileCall::Submission, false, false, 5000}}) {
    const TRefusalVerdict verdict = refuse(kBooking, c);
    EXPECT_EQ(verdict.RetryInMs, c.Wait);
    EXPECT_FALSE(records.RetryDue(kBooking, now + c.Wait - 1));
    EXPECT_TRUE(records.RetryDue(kBooking, now + c.Wait));
    now += c.Wait;
  }
  // Taken: no wait, and the next refusal waits the shortest time again.
  records.Offer(kBooking);
  records.Recorded(kBooking);
  EXPECT_TRUE(records.RetryDue(kBooking, now));
  records.ClearHistory();
  EXPECT_EQ(refuse(kBooking, Case{TFileCall::Submission, true, false, 0}).RetryInMs, 1000);

  // A report the same.
  common::TDFErrorFile error;
  error.Name = report.Name;
  records.Hold(report, error);
  EXPECT_EQ(refuse(report, Case{TFileCall::Report, true, false, 0}).RetryInMs, 1000);
  EXPECT_EQ(refuse(report, Case{TFileCall::Report, true, false, 0}).RetryInMs, 2000);
  EXPECT_FALSE(records.RetryDue(report, now + 1999));
  EXPECT_EQ(records.OwedReportCount(), 1);
}

// A complete listing forgets the files left for it that it no longer holds,
// and a pending action only when the folder holds a changed file of that
// name; the other folder's files are not its to judge.
TEST(FileRecords, ACompleteListingForgetsWhatLeftTheFolder) {
  TFileRecords records;
  const TFileKey left{TFileFolder::Source, "left.xml", 1, 1, 1};
  const TFileKey refused{TFileFolder::Source, "refused.xml", 2, 1, 1};
  const TFileKey pending{TFileFolder::Source, "pending.xml", 3, 1, 1};
  const TFileKey away{TFileFolder::Source, "away.xml", 4, 1, 1};
  const TFileKey held{TFileFolder::Cache, "held.xml", 5, 1, 1};
  records.NotHandled(left, "cannot read it", 0);
  records.Refused(refused, TFileCall::Query, "refused", false, 0);
  records.ActionFailed(pending, "no destination", 0);
  records.ActionFailed(away, "no destination", 0);
  records.NotHandled(held, "cannot read it", 0);
  EXPECT_TRUE(records.LeftForNextListing(TFileFolder::Cache));

  // pending.xml was rewritten; away.xml is not listed at all.
  records.ForgetUnlisted(TFileFolder::Source, {TFileKey{TFileFolder::Source, "pending.xml", 30, 2, 2}});
  EXPECT_EQ(records.Find(left), nullptr);
  EXPECT_EQ(records.Find(refused), nullptr);
  EXPECT_EQ(records.Find(pending), nullptr);
  EXPECT_TRUE(records.ActionPending(away));
  EXPECT_NE(records.Find(held), nullptr);
  EXPECT_EQ(records.PendingActions(), std::vector<TFileKey>{away});
}

// The history knows no folders, and keeps a file's whole size: a booking
// the server's records name by the low 32 bits of its size is found by them.
TEST(FileRecords, TheHistoryKeepsTheWholeSizeOfAFileTheServerKnowsBy32Bits) {
  TFileRecords records;
  const int64_t large = (int64_t{1} << 32) + 5;
  const TFileKey held{TFileFolder::Cache, "large.xml", large, 1.5, 2.5};
  records.Offer(held);
  const TFileKey named = records.KeyOfOffered(TFileFolder::Cache, "large.xml", 5, 1.5, 2.5);
  EXPECT_EQ(named, held);
  records.Recorded(named);
  EXPECT_TRUE(records.InHistory("large.xml", large, 1.5, 2.5));
  EXPECT_FALSE(records.InHistory("large.xml", 5, 1.5, 2.5));
  EXPECT_EQ(records.HistoryRows(), (std::set<TSeenFile>{{"large.xml", 1.5, 2.5, large}}));
  // A file of another size refused on the evidence is not this one.
  const TFileKey small{TFileFolder::Cache, "large.xml", 5, 1.5, 2.5};
  for (int i = 0; i < TFileRecords::kMaxRefusals; ++i) Apply(records, E::RefusedOnEvidence, small);
  EXPECT_EQ(static_cast<int>(records.Find(held)->State), static_cast<int>(TFileState::Done));
  EXPECT_EQ(static_cast<int>(records.Find(small)->State), static_cast<int>(TFileState::SetAside));
}

// After the server's history reset no file is held back by what was known
// of it: a held file (of the cache folder) the reset forgot, set aside or
// refused and waiting, is told of, since only a listing of the cache folder
// offers it again; one left for its next listing is still known as such.
// Files of the location's own folder are listed at every run.
TEST(FileRecords, AfterTheHistoryResetEveryHeldFileIsOfferedAgain) {
  const TFileKey held{TFileFolder::Cache, "held.xml", 5, 1, 1};
  struct Case {
    const char* Name;
    TFileKey Key;
    std::vector<TEvent> Events;
    bool Told;  // ClearHistory answers true
  };
  const Case cases[] = {
      {"a booking of the folder taken", kBooking, {E::Offer, E::Recorded}, false},
      {"a booking of the folder refused", kBooking, {E::Offer, E::RefusedAlone}, false},
      {"a held booking taken", held, {E::Offer, E::Recorded}, true},
      {"a held booking set aside", held, {E::RefusedOnEvidence, E::RefusedOnEvidence, E::RefusedOnEvidence}, true},
      {"a held booking refused, waiting", held, {E::Offer, E::RefusedAlone, E::Offer, E::RefusedAlone}, true},
      {"a held booking refused in a group, waiting", held, {E::Offer, E::RefusedTogether}, true},
      {"a held booking refused on the evidence, waiting", held, {E::Offer, E::RefusedOnEvidence}, true},
      {"a held booking whose report is owed", held, {E::Offer, E::Hold}, true},
      {"a held booking left for its next listing", held, {E::NotHandled}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileRecords records(TRetryPace{1000, 5000});
    for (TEvent event : c.Events) Apply(records, event, c.Key);
    EXPECT_EQ(records.ClearHistory(), c.Told);
    EXPECT_TRUE(records.HistoryRows().empty());
    EXPECT_EQ(records.OwedReportCount(), 0);
    // Offered at its folder's next listing, its refusals forgotten.
    EXPECT_FALSE(records.InHistory(c.Key.Name, c.Key.Size, c.Key.Created, c.Key.Modified));
    EXPECT_TRUE(records.RetryDue(c.Key, 0));
    EXPECT_FALSE(records.RefusalsCount(c.Key));
    if (c.Key.Folder == TFileFolder::Cache) {
      EXPECT_TRUE(c.Told || records.LeftForNextListing(TFileFolder::Cache)) << "no listing of the cache would come";
    }
    records.Offer(c.Key);
    EXPECT_EQ(static_cast<int>(records.Find(c.Key)->State), static_cast<int>(TFileState::Offered));
  }
}

// Failures that repeat are logged at the default level when new or changed,
// and again at most once an hour.
TEST(FileRecords, ARepeatedFailureIsReportedWhenNewChangedOrAnHourOn) {
  TRepeatedFailure failure;
  EXPECT_TRUE(failure.Note("a", 0, kFailureReminderMs));
  EXPECT_FALSE(failure.Note("a", kFailureReminderMs - 1, kFailureReminderMs));
  EXPECT_TRUE(failure.Note("b", kFailureReminderMs - 1, kFailureReminderMs));
  EXPECT_TRUE(failure.Note("b", 2 * kFailureReminderMs - 1, kFailureReminderMs));
  EXPECT_FALSE(failure.Note("b", 3 * kFailureReminderMs, std::nullopt));
}

}  // namespace
}  // namespace kestrin::datafeed
