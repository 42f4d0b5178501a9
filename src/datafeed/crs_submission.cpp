// The submission of a trawled location on the feeder thread: the wanted-file
// query, the per-file chain in capped batches, the calls that send the
// batches (or, offline, the copies into the cache folder), then the last
// step of every file.
#include <algorithm>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "datafeed/crs_file_processor.h"
#include "datafeed/crs_processor.h"
#include "datafeed/data_feeder.h"
#include "platform/format.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::Format;

namespace {

constexpr int kErrorBatchCap = TQueuedLocation::kBatchCap;

// Asks the server which files it wants. The answer only sets the Wanted
// flags of our own entries (and the list's Queried): names, folders and sizes
// stay ours. False when the answer does not match the files asked about.
bool QueryWanted(TCRSProcessor& processor, IDataFeedLink& link, common::TDFWantedFilesEx& wanted) {
  common::TDFWantedFilesEx answer;
  answer.Queried = wanted.Queried;
  for (int i = 0; i < wanted.Count(); ++i) answer.Add().Assign(wanted[i]);
  link.QueryWantedFilesExtended(answer);
  bool matches = answer.Count() == wanted.Count();
  for (int i = 0; matches && i < wanted.Count(); ++i) matches = answer[i].Name == wanted[i].Name;
  if (!matches) {
    processor.High(
        Format("QueryWantedFilesExtended answered %d files for the %d files asked about; they are offered "
               "again at the next trawl",
               answer.Count(), wanted.Count()));
    return false;
  }
  for (int i = 0; i < wanted.Count(); ++i) wanted[i].Wanted = answer[i].Wanted;
  wanted.Queried = answer.Queried;
  return true;
}

// What to do with each file of a batch that the server refused.
template <class TCollection>
struct TRefusalHandling {
  using TItem = std::remove_reference_t<decltype(std::declval<TCollection&>()[0])>;
  const char* Call;                                                        // the call's name, for the log
  std::function<void(TCollection&)> Send;                                  // the call
  std::function<void(TItem&)> Accepted;                                    // a file that got through
  std::function<void(TItem&, const std::string& reason)> RefusedOnItsOwn;  // one refused alone
};

// Sends batch. A server that refuses it answers with a fault: the link is
// sound, and the refusal may be about one file of the batch. The batch is
// then not sent again as it was: its files go one at a time, so that one the
// server refuses never holds back the others; each that gets through is
// finished at once (Accepted), and each refused alone is handed to
// RefusedOnItsOwn. When the server refuses every file, an empty batch tells
// whether it refuses the files or everything: refused too, the server is in
// trouble of its own, the batch stays as it was and the first fault is
// raised (the service goes offline and comes back, as for any fault). A
// failure that is not the server's answer (the connection lost) is raised
// with the files not yet through back in the batch. Answers false when the
// batch went through whole (the caller finishes it), true when its files
// were handled one at a time (the batch is empty).
template <class TCollection>
bool SendRefusable(TCRSProcessor& processor, IDataFeedLink& link, TCollection& batch,
                   const TRefusalHandling<TCollection>& handling) {
  std::exception_ptr first;
  std::string reason;
  try {
    handling.Send(batch);
    return false;
  } catch (const std::exception& e) {
    if (!link.IsServerFault(e)) throw;
    first = std::current_exception();
    reason = e.what();
  }
  processor.Debug(Format("%s: the server refused a batch of %d files: %s", handling.Call, batch.Count(), reason));
  std::vector<std::pair<std::unique_ptr<common::ThvStreamableCollectionItem>, std::string>> refused;
  // Back into the batch: the files not through when the step ends early.
  const auto restore = [&] {
    for (auto& item : refused) batch.AddItem(std::move(item.first));
    refused.clear();
  };
  int accepted = 0;
  if (batch.Count() == 1) {
    // Refused on its own already: never sent again unchanged.
    refused.emplace_back(batch.Extract(0), reason);
  }
  while (batch.Count() > 0) {
    TCollection one;
    one.AddItem(batch.Extract(0));
    try {
      handling.Send(one);
    } catch (const std::exception& e) {
      if (!link.IsServerFault(e)) {
        batch.AddItem(one.Extract(0));
        restore();
        throw;
      }
      processor.Debug(Format("%s: the server refused \"%s\" sent on its own: %s", handling.Call, one[0].Name,
                             std::string(e.what())));
      refused.emplace_back(one.Extract(0), e.what());
      continue;
    }
    ++accepted;
    handling.Accepted(one[0]);
  }
  if (accepted == 0) {
    TCollection none;
    try {
      handling.Send(none);
    } catch (const std::exception& e) {
      restore();
      if (!link.IsServerFault(e)) throw;
      std::rethrow_exception(first);
    }
  }
  for (auto& [item, why] : refused) {
    handling.RefusedOnItsOwn(static_cast<typename TRefusalHandling<TCollection>::TItem&>(*item), why);
  }
  return true;
}

// Reports the error files held while the server was away, a batch at a time.
void ReportHeldErrorFiles(TCRSProcessor& processor, IDataFeedLink& link, common::TDFErrorFiles& held) {
  const TRefusalHandling<common::TDFErrorFiles> handling{
      "SubmitErrorFiles", [&link](common::TDFErrorFiles& files) { link.SubmitErrorFiles(files); },
      [](common::TDFErrorFile&) {},
      [&processor](common::TDFErrorFile& file, const std::string& reason) {
        processor.Log(Format("The server refused the report of the error file \"%s%s\": %s", file.Folder,
                             file.Folder.ends_with('/') ? file.Name : std::string(), reason));
      }};
  while (held.Count() > 0) {
    common::TDFErrorFiles batch;
    const int count = std::min(held.Count(), kErrorBatchCap);
    for (int i = 0; i < count; ++i) batch.Add().Assign(held[i]);
    SendRefusable(processor, link, batch, handling);
    for (int i = 0; i < count; ++i) held.Delete(0);
  }
}

}  // namespace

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
  const TRefusalHandling<common::TDFFileSubmissions> handling{
      "SubmitFiles", [this](common::TDFFileSubmissions& files) { Feeder().Link().SubmitFiles(files); },
      [&](const common::TDFFileSubmission& file) { FinishOne(location, file, doAction, deleteCached); },
      [this, &location](const common::TDFFileSubmission& file, const std::string& reason) {
        // Left as it is, unrecorded, for the next listing; set aside once
        // it has been refused on its own a few times in a row.
        const std::string path = location.FilePath(file.Name);
        if (!location.NoteRefusal(file, reason)) {
          Debug(Format("The server refused \"%s\": %s; it is offered again at the next listing", path, reason));
          return;
        }
        Log(
            Format("The server refused \"%s\" %d times in a row: %s; it is set aside where it is and offered "
                   "again only when it changes or the service restarts",
                   path, TQueuedLocation::kMaxRefusals, reason));
        location.AddErrorFile(file.Name, location.FolderPath(), file.CreationTime, file.LastWriteTime,
                              static_cast<uint32_t>(file.Size), false);
        common::TDFErrorFiles& errors = location.ErrorFiles();
        errors[errors.Count() - 1].Message = reason;
      }};
  if (!SendRefusable(*this, Feeder().Link(), submissions, handling))
    FinishAll(location, submissions, doAction, deleteCached);
}

void TCRSProcessor::SendErrorFiles(TQueuedLocation& location) {
  common::TDFErrorFiles& errors = location.ErrorFiles();
  // An error file is recorded in the history whether the server takes its
  // report or refuses it: the file is not offered again either way.
  const TRefusalHandling<common::TDFErrorFiles> handling{
      "SubmitErrorFiles", [this](common::TDFErrorFiles& files) { Feeder().Link().SubmitErrorFiles(files); },
      [&location](const common::TDFErrorFile& file) { FinishOne(location, file, false, false); },
      [this, &location](const common::TDFErrorFile& file, const std::string& reason) {
        Log(Format("The server refused the report of the error file \"%s\": %s", location.FilePath(file.Name), reason));
        FinishOne(location, file, false, false);
      }};
  if (!SendRefusable(*this, Feeder().Link(), errors, handling)) FinishAll(location, errors, false, false);
}

void TCRSProcessor::ProcessLocation(TQueuedLocation& location) {
  common::TDFWantedFilesEx& wanted = location.WantedFiles();
  common::TDFFileSubmissions& submissions = location.Submissions();
  common::TDFErrorFiles& errors = location.ErrorFiles();
  Debug(Format("Wanted File Count: %d", wanted.Count()));
  const bool offline = Feeder().Offline();
  if (!offline) ReportHeldErrorFiles(*this, Feeder().Link(), location.HeldErrorFiles());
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
    if (!QueryWanted(*this, Feeder().Link(), wanted)) {
      location.OfferAgain();
      return;
    }
  }
  while ((wanted.Count() > 0 || submissions.Count() > 0 || errors.Count() > 0) && !Feeder().Terminated()) {
    try {
      while (wanted.Count() > 0 && !Feeder().Terminated()) {
        const std::unique_ptr<common::TDFWantedFileEx> entry(
            static_cast<common::TDFWantedFileEx*>(wanted.Extract(0).release()));
        if (offline) {
          Debug(Format("%s: wanted=1 (offline)", entry->Name));
        } else {
          Debug(Format("%s: wanted=%d", entry->Name, entry->Wanted ? 1 : 0));
        }
        if (entry->Wanted || offline) {
          location.ProcessWanted(*entry, true, offline);
        } else if (location.FromCache) {
          location.DeleteCachedFile(entry->Name);
        } else {
          location.RecordFile(entry->Name, static_cast<uint32_t>(entry->Size), entry->CreationTime,
                              entry->LastWriteTime, true, false);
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
        // Kept to be reported once the server is back.
        common::TDFErrorFiles& held = location.HeldErrorFiles();
        for (int i = 0; i < errors.Count() && held.Count() < TQueuedLocation::kMaxHeldErrorFiles; ++i)
          held.Add().Assign(errors[i]);
        FinishAll(location, errors, false, false);
      }
    }
  }
  location.ClearBatches();
  location.WantedFiles().Queried = false;
}

}  // namespace kestrin::datafeed
