// The submission of a trawled location on the feeder thread: the wanted-file
// query, the per-file chain in capped batches, the calls that send the
// batches (or, offline, the copies into the cache folder), then the last
// step of every file.
#include <algorithm>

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

// Reports the error files held while the server was away, a batch at a time.
void ReportHeldErrorFiles(IDataFeedLink& link, common::TDFErrorFiles& held) {
  while (held.Count() > 0) {
    common::TDFErrorFiles batch;
    const int count = std::min(held.Count(), kErrorBatchCap);
    for (int i = 0; i < count; ++i) batch.Add().Assign(held[i]);
    link.SubmitErrorFiles(batch);
    for (int i = 0; i < count; ++i) held.Delete(0);
  }
}

}  // namespace

void TCRSProcessor::FinishAll(TQueuedLocation& location, common::TDFBaseFiles& files, bool doAction,
                              bool deleteCached) {
  while (files.Count() > 0) {
    const common::TDFBaseFile& file = files[0];
    location.RecordFile(file.Name, static_cast<uint32_t>(file.Size), file.CreationTime, file.LastWriteTime, doAction,
                        deleteCached);
    files.Delete(0);
  }
}

void TCRSProcessor::ProcessLocation(TQueuedLocation& location) {
  common::TDFWantedFilesEx& wanted = location.WantedFiles();
  common::TDFFileSubmissions& submissions = location.Submissions();
  common::TDFErrorFiles& errors = location.ErrorFiles();
  Debug(Format("Wanted File Count: %d", wanted.Count()));
  const bool offline = Feeder().Offline();
  if (!offline) ReportHeldErrorFiles(Feeder().Link(), location.HeldErrorFiles());
  if (offline && location.FromCache) {
    // Held files are the only copies left: they wait in the cache folder
    // until the server can take them, and the cache is listed again then.
    location.ClearBatches();
    location.WantedFiles().Queried = false;
    location.PendingFiles().Clear();
    location.CachePending = true;
    return;
  }
  if (wanted.Count() == 0 && submissions.Count() == 0 && errors.Count() == 0) return;
  if (!offline && !(location.PatternsFetched && location.RulesFetched)) {
    // Its rules (what must not leave the machine) or its patterns (which
    // bookings may) have not come from the server yet: a location made
    // from the cache, or one whose sync failed. Nothing of it is sent until
    // a sync has fetched them; its files are offered again after that.
    Debug(Format("Location \"%s\" waits for its patterns and rules", location.Name()));
    location.ClearBatches();
    location.WantedFiles().Queried = false;
    if (location.FromCache) {
      // The held files are listed again from the start.
      location.PendingFiles().Clear();
      location.CachePending = true;
    }
    return;
  }
  if (wanted.Count() > 0 && !wanted.Queried && !offline) {
    if (!QueryWanted(*this, Feeder().Link(), wanted)) {
      location.ClearBatches();
      location.WantedFiles().Queried = false;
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
      } else {
        Feeder().Link().SubmitFiles(submissions);
      }
      FinishAll(location, submissions, !location.FromCache, location.FromCache);
    }
    Debug(Format("%d error files to submit", errors.Count()));
    if (errors.Count() > 0) {
      if (!offline) {
        Feeder().Link().SubmitErrorFiles(errors);
      } else {
        // Kept to be reported once the server is back.
        common::TDFErrorFiles& held = location.HeldErrorFiles();
        for (int i = 0; i < errors.Count() && held.Count() < TQueuedLocation::kMaxHeldErrorFiles; ++i)
          held.Add().Assign(errors[i]);
      }
      FinishAll(location, errors, false, false);
    }
  }
  location.ClearBatches();
  location.WantedFiles().Queried = false;
}

}  // namespace kestrin::datafeed
