// The submission of a trawled location on the feeder thread: the wanted-file
// query, the per-file chain in capped batches, the calls that send the
// batches (or, offline, the copies into the cache folder), then the last
// step of every file.
#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "datafeed/crs_file_processor.h"
#include "datafeed/crs_processor.h"
#include "datafeed/data_feeder.h"
#include "platform/crash_reporter.h"
#include "platform/format.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::Format;

namespace {

constexpr int kErrorBatchCap = TQueuedLocation::kBatchCap;

// The server's answer to a wanted-file query does not match the files asked
// about.
class EWantedAnswerMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes the file at index out of files (the rest move up).
template <class TFiles>
std::unique_ptr<TItemOf<TFiles>> Take(TFiles& files, int index) {
  // A collection of files holds only its own item class.
  return std::unique_ptr<TItemOf<TFiles>>(static_cast<TItemOf<TFiles>*>(files.Extract(index).release()));
}

// Moves every file of files into a new collection.
template <class TFiles>
std::unique_ptr<TFiles> TakeAll(TFiles& files) {
  auto taken = std::make_unique<TFiles>();
  while (files.Count() > 0) taken->AddItem(files.Extract(0));
  return taken;
}

// Moves the later half of files into a new collection.
template <class TFiles>
std::unique_ptr<TFiles> TakeLaterHalf(TFiles& files) {
  auto half = std::make_unique<TFiles>();
  const int keep = files.Count() / 2;
  while (files.Count() > keep) half->AddItem(files.Extract(keep));
  return half;
}

// Milliseconds as whole seconds, rounded up.
int64_t WholeSeconds(int64_t ms) { return (std::max<int64_t>(ms, 0) + 999) / 1000; }

// "<message> (<class>)", as the log shows a failure.
std::string Described(const std::exception& e) {
  return Format("%s (%s)", std::string(e.what()), platform::ExceptionClassName(e));
}

// Where the server's record of an error file points: its folder, and the
// file's name when the folder is given without it.
std::string ErrorFilePath(const common::TDFErrorFile& file) {
  return file.Folder + (file.Folder.ends_with('/') ? file.Name : std::string());
}

}  // namespace

template <class TFiles>
std::vector<TRefusedFile<TItemOf<TFiles>>> TCRSProcessor::SendInHalves(TQueuedLocation& location, TFileCall call,
                                                                       const char* name, TFiles& batch,
                                                                       const std::function<void(TFiles&)>& send,
                                                                       const std::function<void(TFiles&)>& taken) {
  using TItem = TItemOf<TFiles>;
  // A group of files for one call: the whole batch, a half, a half of a
  // half; with how many of the calls it came from the server refused, and
  // the reason of the last refusal.
  struct TGroup {
    std::unique_ptr<TFiles> Files;
    int Refusals = 0;
    std::string Refusal;
  };
  IDataFeedLink& link = Feeder().Link();
  std::deque<TGroup> groups;
  std::vector<TRefusedFile<TItem>> refused;
  // The files not taken or refused go back into batch in their order.
  std::map<const TItem*, int> places;
  for (int i = 0; i < batch.Count(); ++i) places[&batch[i]] = i;
  std::vector<std::unique_ptr<TItem>> back;
  const auto putBack = [&] {
    for (TGroup& left : groups) {
      while (left.Files->Count() > 0) back.push_back(Take(*left.Files, 0));
    }
    std::sort(back.begin(), back.end(),
              [&](const auto& a, const auto& b) { return places[a.get()] < places[b.get()]; });
    for (auto& file : back) batch.AddItem(std::move(file));
  };
  groups.push_back({TakeAll(batch), 0, {}});
  try {
    // A stop leaves the files not sent yet in batch.
    while (!groups.empty() && !Feeder().Terminated()) {
      TGroup& group = groups.front();
      if (group.Refusals > 1 && !location.Files().TakenThisTurn(call)) {
        // The halves were refused too, and the server took nothing of this
        // call from the location in this turn: it refuses everything, and
        // asking about smaller parts would only cost a call for each file.
        for (TGroup& left : groups) {
          while (left.Files->Count() > 0) refused.push_back({Take(*left.Files, 0), left.Refusal, false});
        }
        groups.clear();
        break;
      }
      try {
        send(*group.Files);
      } catch (const std::exception& e) {
        const bool tooLarge = link.IsRequestTooLarge(e);
        // Anything but the server's answer (or a request too large to be
        // sent) leaves the group where it is.
        if (!tooLarge && !link.IsServerFault(e)) throw;
        std::unique_ptr<TFiles> files = std::move(group.Files);
        // A part too large tells nothing of the server: its halves are
        // judged as the part was.
        const int refusals = group.Refusals + (tooLarge ? 0 : 1);
        groups.pop_front();
        if (tooLarge) {
          Debug(Format("%s: a batch of %d files is too large for one request: %s", std::string(name), files->Count(),
                       std::string(e.what())));
        } else {
          // A fault the server answered with: the connection is sound, and
          // the refusal may be about one file of the group.
          StepRefused(location, e);
          Debug(Format("%s: the server refused a batch of %d files: %s", std::string(name), files->Count(),
                       std::string(e.what())));
        }
        if (files->Count() == 1) {
          refused.push_back({Take(*files, 0), e.what(), true});
        } else {
          std::unique_ptr<TFiles> later = TakeLaterHalf(*files);
          groups.push_back({std::move(files), refusals, e.what()});
          groups.push_back({std::move(later), refusals, e.what()});
        }
        continue;
      }
      // Taken: the files leave the reach of the put-back before their last
      // steps run, so that a failure there can never send them again.
      std::unique_ptr<TFiles> files = std::move(group.Files);
      groups.pop_front();
      location.Files().Taken(call, files->Count());
      taken(*files);
      while (files->Count() > 0) back.push_back(Take(*files, 0));
    }
  } catch (...) {
    // Not the server's answer (the connection lost, a stop): every file not
    // taken waits in batch as it was.
    for (auto& file : refused) back.push_back(std::move(file.File));
    putBack();
    throw;
  }
  putBack();
  return refused;
}

void TCRSProcessor::StepRefused(TQueuedLocation& location, const std::exception& refusal) {
  const std::string what = Described(refusal);
  const std::string text = Format(
      "Location \"%s\": the server refused its request: %s; it is tried again at its next turn", location.Name(), what);
  // The same refusal at every turn is logged once, then hourly.
  if (location.TurnFailed(what)) {
    High(text);
  } else {
    Debug(text);
  }
}

template <class TFiles>
void TCRSProcessor::NoteRefusals(TQueuedLocation& location, TFileCall call,
                                 std::vector<TRefusedFile<TItemOf<TFiles>>>& refused,
                                 const std::function<TFileKey(const TItemOf<TFiles>&)>& key) {
  for (TRefusedFile<TItemOf<TFiles>>& file : refused) {
    TTurnRefusal refusal;
    // Keyed now, while the file is in the batches.
    refusal.Key = key ? key(*file.File) : location.KeyOf(*file.File);
    refusal.Call = call;
    refusal.Reason = file.Reason;
    refusal.Alone = file.Alone;
    if constexpr (std::is_same_v<TItemOf<TFiles>, common::TDFFileSubmission>) {
      file.File->FileData.Clear();  // its booking's bytes are not needed for the judgement
    }
    refusal.File = std::move(file.File);
    turnRefusals_.push_back(std::move(refusal));
  }
  refused.clear();
}

void TCRSProcessor::JudgeRefusals(TQueuedLocation& location) {
  std::vector<TTurnRefusal> refusals;
  refusals.swap(turnRefusals_);
  for (TTurnRefusal& refusal : refusals) {
    if (refusal.Call == TFileCall::Report) {
      ReportRefused(location, refusal.Key, static_cast<const common::TDFErrorFile&>(*refusal.File), refusal.Reason,
                    refusal.Alone);
      continue;
    }
    const std::string path = location.FilePath(refusal.File->Name);
    const TRefusalVerdict verdict =
        location.RefusedByServer(refusal.Key, *refusal.File, refusal.Call, refusal.Reason, refusal.Alone);
    if (verdict.Final) {
      Log(
          Format("The server refused \"%s\" %d times in a row: %s; it is set aside where it is and offered again "
                 "only when it changes or the service restarts",
                 path, TQueuedLocation::kMaxRefusals, refusal.Reason));
    } else {
      Debug(Format("The server refused \"%s\": %s; it is offered again at a listing in %d s", path, refusal.Reason,
                   WholeSeconds(verdict.RetryInMs)));
    }
  }
}

void TCRSProcessor::ReportRefused(TQueuedLocation& location, const TFileKey& key, const common::TDFErrorFile& file,
                                  const std::string& reason, bool alone) {
  const TRefusalVerdict verdict = location.RefusedByServer(key, file, TFileCall::Report, reason, alone);
  if (verdict.Final) {
    Log(Format("The server refused the report of the error file \"%s\": %s", ErrorFilePath(file), reason));
  } else {
    Debug(Format("The server refused the report of the error file \"%s\": %s; it is sent again in %d s",
                 ErrorFilePath(file), reason, WholeSeconds(verdict.RetryInMs)));
  }
}

TCRSProcessor::TQueryResult TCRSProcessor::QueryWanted(TQueuedLocation& location) {
  common::TDFWantedFilesEx& wanted = location.WantedFiles();
  IDataFeedLink& link = Feeder().Link();
  bool queried = true;
  // The answer only sets the Wanted flags of our own entries (and tells
  // whether the list was queried): names, folders and sizes stay ours.
  const auto ask = [&](common::TDFWantedFilesEx& files) {
    common::TDFWantedFilesEx answer;
    for (int i = 0; i < files.Count(); ++i) answer.Add().Assign(files[i]);
    link.QueryWantedFilesExtended(answer);
    bool matches = answer.Count() == files.Count();
    for (int i = 0; matches && i < files.Count(); ++i) matches = answer[i].Name == files[i].Name;
    if (!matches) {
      throw EWantedAnswerMismatch(
          Format("QueryWantedFilesExtended answered %d files for the %d files asked about; they are offered "
                 "again at the next trawl",
                 answer.Count(), files.Count()));
    }
    for (int i = 0; i < files.Count(); ++i) files[i].Wanted = answer[i].Wanted;
    queried = queried && answer.Queried;
  };
  std::vector<TRefusedFile<common::TDFWantedFileEx>> refused;
  try {
    refused = SendInHalves<common::TDFWantedFilesEx>(location, TFileCall::Query, "QueryWantedFilesExtended", wanted,
                                                     ask, [](common::TDFWantedFilesEx&) {});
  } catch (const EWantedAnswerMismatch& e) {
    High(e.what());
    return TQueryResult::AnswerMismatch;
  }
  NoteRefusals<common::TDFWantedFilesEx>(location, TFileCall::Query, refused);
  wanted.Queried = queried;
  return TQueryResult::Answered;
}

void TCRSProcessor::ReportOwedErrorFiles(TQueuedLocation& location) {
  const int64_t now = clock_.TickMs();
  for (TFileFolder folder : {TFileFolder::Source, TFileFolder::Cache}) {
    // A report the server refused waits before it is sent again.
    auto owed = location.Files().OwedReports(folder);
    std::erase_if(owed, [&](const auto& report) { return !location.Files().RetryDue(report.first, now); });
    for (std::size_t first = 0; first < owed.size(); first += kErrorBatchCap) {
      common::TDFErrorFiles batch;
      std::map<const common::TDFErrorFile*, TFileKey> keys;
      for (std::size_t i = first; i < std::min(owed.size(), first + kErrorBatchCap); ++i) {
        common::TDFErrorFile& file = batch.Add();
        file.Assign(*owed[i].second);
        keys[&file] = owed[i].first;
      }
      auto refused = SendInHalves<common::TDFErrorFiles>(
          location, TFileCall::Report, "SubmitErrorFiles", batch,
          [this](common::TDFErrorFiles& files) { Feeder().Link().SubmitErrorFiles(files); },
          [&](common::TDFErrorFiles& files) {
            // Settled at once: a report the server took is never sent again.
            for (int i = 0; i < files.Count(); ++i) location.Files().Reported(keys.at(&files[i]));
            files.Clear();
          });
      NoteRefusals<common::TDFErrorFiles>(location, TFileCall::Report, refused,
                                          [&](const common::TDFErrorFile& file) { return keys.at(&file); });
    }
  }
}

void TCRSProcessor::FinishOne(TQueuedLocation& location, const common::TDFBaseFile& file, bool doAction,
                              bool deleteCached) {
  location.RecordFile(file.Name, static_cast<uint32_t>(file.Size), file.CreationTime, file.LastWriteTime, doAction,
                      deleteCached);
}

void TCRSProcessor::FinishAll(TQueuedLocation& location, common::TDFBaseFiles& files, bool doAction,
                              bool deleteCached) {
  while (files.Count() > 0) {
    FinishOne(location, files[0], doAction, deleteCached);
    files.Delete(0);
  }
}

void TCRSProcessor::SendSubmissions(TQueuedLocation& location) {
  common::TDFFileSubmissions& submissions = location.Submissions();
  // Sending copies and compresses the batch: given back once it is sent.
  TGiveBackMemory giveBack;
  int64_t bytes = 0;
  for (int i = 0; i < submissions.Count(); ++i) bytes += submissions[i].FileData.Size();
  giveBack.Note(bytes);
  const bool doAction = !location.FromCache;
  const bool deleteCached = location.FromCache;
  auto refused = SendInHalves<common::TDFFileSubmissions>(
      location, TFileCall::Submission, "SubmitFiles", location.Submissions(),
      [this](common::TDFFileSubmissions& files) { Feeder().Link().SubmitFiles(files); },
      [&](common::TDFFileSubmissions& files) {
        // Confirmed first: a booking the server took is never sent again,
        // whatever becomes of its last step.
        for (int i = 0; i < files.Count(); ++i) location.Confirmed(files[i]);
        FinishAll(location, files, doAction, deleteCached);
      });
  NoteRefusals<common::TDFFileSubmissions>(location, TFileCall::Submission, refused);
}

void TCRSProcessor::SendErrorFiles(TQueuedLocation& location) {
  auto refused = SendInHalves<common::TDFErrorFiles>(
      location, TFileCall::Report, "SubmitErrorFiles", location.ErrorFiles(),
      [this](common::TDFErrorFiles& files) { Feeder().Link().SubmitErrorFiles(files); },
      [&](common::TDFErrorFiles& files) { FinishAll(location, files, false, false); });
  // A refused report leaves the file recorded, its report owed.
  std::vector<TFileKey> keys;
  for (auto& file : refused) {
    const TFileKey key = location.KeyOf(*file.File);
    location.HoldErrorFile(key, *file.File);
    keys.push_back(key);
  }
  std::size_t next = 0;
  NoteRefusals<common::TDFErrorFiles>(location, TFileCall::Report, refused,
                                      [&](const common::TDFErrorFile&) { return keys.at(next++); });
}

void TCRSProcessor::ProcessLocation(TQueuedLocation& location) {
  turnRefusals_.clear();
  try {
    SubmitLocation(location);
  } catch (...) {
    JudgeRefusals(location);
    throw;
  }
  JudgeRefusals(location);
}

void TCRSProcessor::SubmitLocation(TQueuedLocation& location) {
  common::TDFWantedFilesEx& wanted = location.WantedFiles();
  common::TDFFileSubmissions& submissions = location.Submissions();
  common::TDFErrorFiles& errors = location.ErrorFiles();
  Debug(Format("Wanted File Count: %d", wanted.Count()));
  const bool offline = Feeder().Offline();
  location.Files().BeginTurn();
  if (!offline) ReportOwedErrorFiles(location);
  if (offline && location.FromCache) {
    // Held files are the only copies left: they wait in the cache folder
    // until the server can take them, and the cache is listed again then.
    location.OfferAgain();
    return;
  }
  if (wanted.Count() == 0 && submissions.Count() == 0 && errors.Count() == 0) return;
  if (!offline && !(location.PatternsFetched && location.RulesFetched)) {
    // Its rules (what must not leave the machine) or its patterns (which
    // bookings may) have not come from the server yet: a location made
    // from the cache, or one whose sync failed. Nothing of it is sent until
    // a sync has fetched them; its files are offered again after that.
    Debug(Format("Location \"%s\" waits for its patterns and rules", location.Name()));
    location.OfferAgain();
    return;
  }
  if (wanted.Count() > 0 && !wanted.Queried && !offline) {
    if (QueryWanted(location) == TQueryResult::AnswerMismatch) {
      location.OfferAgain();
      return;
    }
  }
  while ((wanted.Count() > 0 || submissions.Count() > 0 || errors.Count() > 0) && !Feeder().Terminated()) {
    try {
      while (wanted.Count() > 0 && !Feeder().Terminated()) {
        const std::unique_ptr<common::TDFWantedFileEx> entry = Take(wanted, 0);
        if (offline) {
          Debug(Format("%s: wanted=1 (offline)", entry->Name));
        } else {
          Debug(Format("%s: wanted=%d", entry->Name, entry->Wanted ? 1 : 0));
        }
        if (entry->Wanted || offline) {
          location.ProcessWanted(*entry, true, offline);
        } else {
          location.NotWanted(*entry);
        }
      }
    } catch (const ECollectionSizeError&) {
      // The batch is full: it is sent, then the loop goes on.
    }
    // A stop leaves the batch unsent and its files untouched and unrecorded.
    if (Feeder().Terminated()) break;
    Debug(Format("%d files to submit", submissions.Count()));
    if (submissions.Count() > 0) {
      if (offline) {
        location.CachePending = true;
        location.CacheSubmissions(submissions);
        FinishAll(location, submissions, !location.FromCache, location.FromCache);
      } else {
        SendSubmissions(location);
      }
    }
    Debug(Format("%d error files to submit", errors.Count()));
    if (errors.Count() > 0) {
      if (!offline) {
        SendErrorFiles(location);
      } else {
        // Recorded, and reported once the server is back.
        while (errors.Count() > 0) {
          location.HoldErrorFile(location.KeyOf(errors[0]), errors[0]);
          errors.Delete(0);
        }
      }
    }
  }
  // The turn is over: its refusals are judged before the batches go.
  JudgeRefusals(location);
  location.ClearBatches();
  location.WantedFiles().Queried = false;
}

}  // namespace kestrin::datafeed
