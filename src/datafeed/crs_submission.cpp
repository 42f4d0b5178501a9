// The submission of a trawled location on the feeder thread: the wanted-file
// query, the per-file chain in capped batches, the calls that send the
// batches (or, offline, the copies into the cache folder), then the last
// step of every file.
#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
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
  // half; with the server's message when it was refused.
  struct TGroup {
    std::unique_ptr<TFiles> Files;
    int Depth = 0;
    std::string Refusal;
  };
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
      if (group.Depth > 1 && !location.Files().TakenThisTurn(call)) {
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
        // Anything but the server's answer leaves the group where it is.
        if (!Feeder().Link().IsServerFault(e)) throw;
        // A fault the server answered with: the connection is sound, and the
        // refusal may be about one file of the group.
        StepRefused(location, e);
        std::unique_ptr<TFiles> files = std::move(group.Files);
        const int depth = group.Depth;
        groups.pop_front();
        Debug(Format("%s: the server refused a batch of %d files: %s", std::string(name), files->Count(),
                     std::string(e.what())));
        if (files->Count() == 1) {
          refused.push_back({Take(*files, 0), e.what(), true});
        } else {
          std::unique_ptr<TFiles> later = TakeLaterHalf(*files);
          groups.push_back({std::move(files), depth + 1, e.what()});
          groups.push_back({std::move(later), depth + 1, e.what()});
        }
        continue;
      }
      location.Files().Taken(call, group.Files->Count());
      taken(*group.Files);
      while (group.Files->Count() > 0) back.push_back(Take(*group.Files, 0));
      groups.pop_front();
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
  if (!step_.Refusal) step_.Refusal = std::current_exception();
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
bool TCRSProcessor::BookingsRefused(TQueuedLocation& location, TFileCall call, TFiles& batch,
                                    std::vector<TRefusedFile<TItemOf<TFiles>>>& refused) {
  // The server took nothing of the location by this call in this turn: the
  // refusal is its own trouble (or the location's), not one booking's. The
  // batch waits as it was, as for any fault: held while the service is
  // offline, listed again at the next trawl while it is online.
  const bool whole = !refused.empty() && !location.Files().TakenThisTurn(call);
  for (TRefusedFile<TItemOf<TFiles>>& file : refused) {
    const std::string path = location.FilePath(file.File->Name);
    const TRefusalVerdict verdict =
        location.RefusedByServer(location.KeyOf(*file.File), *file.File, call, file.Reason, file.Alone);
    if (verdict.Final) {
      Log(
          Format("The server refused \"%s\" %d times in a row: %s; it is set aside where it is and offered again "
                 "only when it changes or the service restarts",
                 path, TQueuedLocation::kMaxRefusals, file.Reason));
    } else if (whole) {
      Debug(Format("The server refused \"%s\": %s; it waits with its batch", path, file.Reason));
      batch.AddItem(std::move(file.File));
    } else {
      Debug(Format("The server refused \"%s\": %s; it is offered again at the next listing", path, file.Reason));
    }
  }
  return whole;
}

void TCRSProcessor::ReportRefused(TQueuedLocation& location, const TFileKey& key, const common::TDFErrorFile& file,
                                  const std::string& reason, bool alone) {
  const TRefusalVerdict verdict = location.RefusedByServer(key, file, TFileCall::Report, reason, alone);
  if (verdict.Final) {
    Log(Format("The server refused the report of the error file \"%s\": %s", ErrorFilePath(file), reason));
  } else {
    Debug(Format("The server refused the report of the error file \"%s\": %s; it is sent again at the next turn",
                 ErrorFilePath(file), reason));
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
  if (BookingsRefused(location, TFileCall::Query, wanted, refused)) return TQueryResult::RefusedWhole;
  wanted.Queried = queried;
  return TQueryResult::Answered;
}

void TCRSProcessor::ReportOwedErrorFiles(TQueuedLocation& location) {
  for (TFileFolder folder : {TFileFolder::Source, TFileFolder::Cache}) {
    const auto owed = location.Files().OwedReports(folder);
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
            StepTook(files.Count());
            files.Clear();
          });
      for (auto& file : refused) ReportRefused(location, keys.at(file.File.get()), *file.File, file.Reason, file.Alone);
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

bool TCRSProcessor::SendSubmissions(TQueuedLocation& location) {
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
        // Finished at once: a booking the server took is never sent again.
        StepTook(files.Count());
        FinishAll(location, files, doAction, deleteCached);
      });
  return !BookingsRefused(location, TFileCall::Submission, location.Submissions(), refused);
}

void TCRSProcessor::SendErrorFiles(TQueuedLocation& location) {
  auto refused = SendInHalves<common::TDFErrorFiles>(
      location, TFileCall::Report, "SubmitErrorFiles", location.ErrorFiles(),
      [this](common::TDFErrorFiles& files) { Feeder().Link().SubmitErrorFiles(files); },
      [&](common::TDFErrorFiles& files) {
        StepTook(files.Count());
        FinishAll(location, files, false, false);
      });
  // A refused report leaves the file recorded, its report owed.
  for (auto& file : refused) {
    const TFileKey key = location.KeyOf(*file.File);
    location.HoldErrorFile(key, *file.File);
    ReportRefused(location, key, *file.File, file.Reason, file.Alone);
  }
}

void TCRSProcessor::ProcessLocation(TQueuedLocation& location) {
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
    const TQueryResult result = QueryWanted(location);
    if (result == TQueryResult::AnswerMismatch) {
      location.OfferAgain();
      return;
    }
    if (result == TQueryResult::RefusedWhole) return;  // the batch waits as it was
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
          StepTook(1);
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
        if (!SendSubmissions(location)) return;  // refused whole: the batches wait as they were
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
  location.ClearBatches();
  location.WantedFiles().Queried = false;
}

}  // namespace kestrin::datafeed
