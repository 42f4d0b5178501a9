// The submission side of a watched location: the per-file chain of a wanted
// file, the batch caps, the offline copies in the cache folder, the
// after-load actions and the history rows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "datafeed/crs_file_processor.h"
#include "datafeed/queued_location.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/system_error.h"
#include "service/file_utils.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::Format;
using platform::TDateTime;

namespace {

// The location kinds whose batches are also capped by their bytes.
bool HasByteCap(int type) { return type == 3 || type == 8 || type == 12 || type == 15 || type == 17; }

std::vector<std::string> SplitFolders(const std::string& folders) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const auto end = folders.find(';', start);
    const std::string_view item = std::string_view(folders).substr(start, end == std::string::npos ? end : end - start);
    items.emplace_back(platform::TrimView(item, " \t"));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Makes a new name durable in its folder.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// ---- the chain of one wanted file

void TQueuedLocation::ProcessWanted(common::TDFWantedFileEx& entry, bool checkCaps, bool offline) {
  {
    TCrsFileProcessorManager manager(host_.FeederCompanyID, *location_, submissions_, host_.Log);
    manager.SetMaxBookingBytes(host_.MaxBookingBytes);
    manager.Add(std::make_unique<TCrsFileApplyRulesProcessor>(rules_));
    manager.Add(std::make_unique<TCrsFileSubmissionProcessor>());
    const std::string folder = FolderPath();
    try {
      manager.Process(folder, entry, offline);
    } catch (const EBookingChanged& e) {
      // The server's answer was about the file as it was listed: it is
      // offered again as it is now, at the next listing.
      Log(Format("File \"%s\" is not submitted: %s; it is offered again at the next listing", folder + entry.Name,
                 std::string(e.what())));
      files_.Withdraw(KeyOf(entry));
      if (FromCache) CachePending = true;
    } catch (const platform::EFOpenError& e) {
      Log(Format("Unable to open file \"%s\" for submission: %s (%s)", entry.Name, e.what(),
                 platform::ExceptionClassName(e)),
          THvLogType::ltGeneral, THvLogPriority::lpHigh);
      AddErrorFile(entry.Name, folder, entry.CreationTime, entry.LastWriteTime, static_cast<uint32_t>(entry.Size),
                   checkCaps);
    } catch (const ECollectionSizeError&) {
      throw;
    } catch (const std::exception& e) {
      Log(Format("Unable to submit file \"%s\":(%d) %s (%s)", folder + entry.Name, entry.CRSTypeID, e.what(),
                 platform::ExceptionClassName(e)),
          THvLogType::ltGeneral, THvLogPriority::lpHigh);
      AddErrorFile(entry.Name, folder, entry.CreationTime, entry.LastWriteTime, static_cast<uint32_t>(entry.Size),
                   checkCaps);
    }
  }
  if (checkCaps) {
    CheckItemCap(submissions_, kSubmissionCap);
    if (location_ && HasByteCap(location_->CRSTypeID().Value())) CheckByteCap(submissions_, kSubmissionByteCap);
  }
}

void TQueuedLocation::CheckByteCap(const common::TDFFileSubmissions& submissions, int64_t max) {
  int64_t sum = 0;
  for (int i = 0; i < submissions.Count() && sum < max; ++i) sum += static_cast<uint32_t>(submissions[i].Size);
  if (sum < max) return;
  const std::string text = Format("Collection has exceeded size of %d bytes", max);
  LogDebug(text);
  throw ECollectionSizeError(text);
}

// ---- the last step of a file

void TQueuedLocation::RecordFile(const std::string& name, int64_t size, TDateTime created, TDateTime modified,
                                 bool doAction, bool deleteCached) {
  LogDebug(Format("\"%s\" seen before", name));
  const TFileKey key = files_.KeyOfOffered(CurrentFolder(), name, size, created, modified);
  if (doAction) {
    TAfterLoadResult result;
    try {
      result = DoAfterLoadAction(name);
    } catch (const std::exception& e) {
      // A failure of any kind is a failed action: the file stays where it
      // is, handled, and its action is tried again.
      result = {};
      result.Failures.push_back(Format("After-load action %d of \"%s\" failed, tried again at the next trawl: %s (%s)",
                                       location_ ? location_->AfterLoadAction().Value() : 0, FilePath(name),
                                       std::string(e.what()), platform::ExceptionClassName(e)));
    }
    if (!result.Succeeded()) {
      // Handled, but not where it belongs yet: the action alone is tried
      // again at the next trawls. The same failure at every trawl is a debug
      // line, with a reminder at the default level now and then.
      std::string reason;
      for (const std::string& failure : result.Failures) reason += failure + "\n";
      const bool report = files_.ActionFailed(key, reason, host_.Clock->TickMs());
      for (const std::string& failure : result.Failures) {
        Log(failure, report ? THvLogType::ltGeneral : THvLogType::ltDebug);
      }
      return;
    }
    if (result.MovedAway) {
      files_.Gone(key);
      return;
    }
  } else if (deleteCached) {
    DeleteCachedFile(name);
  }
  files_.Recorded(key);
}

// ---- what the server answers about a file

TFileKey TQueuedLocation::KeyOf(const common::TDFBaseFile& file) const {
  return files_.KeyOfOffered(CurrentFolder(), file.Name, file.Size, file.CreationTime, file.LastWriteTime);
}

bool TQueuedLocation::WaitsForServer(const TFileKey& key) const { return files_.RefusalsCount(key); }

bool TQueuedLocation::WaitsAfterRefusal(const TFileKey& key) const {
  if (host_.Offline && host_.Offline()) return WaitsForServer(key);
  return !files_.RetryDue(key, host_.Clock->TickMs());
}

TRefusalVerdict TQueuedLocation::RefusedByServer(const TFileKey& key, const common::TDFBaseFile& file, TFileCall call,
                                                 const std::string& reason, bool alone) {
  const TRefusalVerdict verdict = files_.Refused(key, call, reason, alone, host_.Clock->TickMs());
  if (verdict.Final && call != TFileCall::Report) {
    // Set aside: the server is told of it as of an error file, with its
    // own message (as far as the owed reports' cap allows).
    common::TDFErrorFile report = ErrorReport(file.Name, FolderPath(), file.CreationTime, file.LastWriteTime, key.Size);
    report.Message = reason;
    HoldErrorFile(key, report);
  }
  return verdict;
}

void TQueuedLocation::HoldErrorFile(const TFileKey& key, const common::TDFErrorFile& file) {
  if (files_.OwedReportCount() < kMaxHeldErrorFiles) {
    files_.Hold(key, file);
  } else {
    files_.Recorded(key);
  }
}

void TQueuedLocation::NotWanted(const common::TDFWantedFileEx& file) {
  if (FromCache) {
    // The held copy is dropped; the file's last step ran when it was held.
    const TFileKey key = KeyOf(file);
    DeleteCachedFile(file.Name);
    files_.Gone(key);
  } else {
    // Answered: whatever becomes of its last step, the server is not asked
    // about it again.
    Confirmed(file);
    RecordFile(file.Name, file.Size, file.CreationTime, file.LastWriteTime, true, false);
  }
}

void TQueuedLocation::Confirmed(const common::TDFBaseFile& file) { files_.Confirmed(KeyOf(file)); }

void TQueuedLocation::OfferAgain() {
  ClearBatches();
  if (FromCache) {
    // Held files are listed again from the first: the cache phase begins anew.
    pendingFiles_.Clear();
    CachePending = true;
  }
}

bool TQueuedLocation::ActionPending(const std::string& name, int64_t size, TDateTime created,
                                    TDateTime modified) const {
  return files_.ActionPending(TFileKey{CurrentFolder(), name, size, created, modified});
}

TAfterLoadResult TQueuedLocation::DoAfterLoadAction(const std::string& fileName) {
  TAfterLoadResult result;
  if (!location_) return result;
  const std::string source = FilePath(fileName);
  const int action = location_->AfterLoadAction().Value();
  if (action != 1 && action != 2 && action != 3) return result;
  // One line for each failure, naming the file, the destination and the
  // system's reason.
  const auto failed = [&](const std::string& reason) {
    result.Failures.push_back(
        Format("After-load action %d of \"%s\" failed, tried again at the next trawl: %s", action, source, reason));
  };
  if (action == 3) {
    try {
      platform::DeleteFile(source);
    } catch (const platform::EFileSystemError& e) {
      LogDebug(Format("File Delete error: %s", e.what()));
      failed(e.what());
    }
    return result;
  }
  const char* const errorText = action == 1 ? "File Move error: %s" : "File Copy error: %s";
  const common::TOnExists judge = [this](const std::string& s, const std::string& t, bool& match) {
    FileMD5ComparisonCallback(s, t, match);
  };
  std::string lastError;
  const common::TOnError onError = [this, errorText, &lastError](const std::string& text) {
    LogDebug(Format(errorText, text));
    lastError = text;
  };
  // Every folder must hold the file before the source may go; a folder
  // that already received it in an earlier attempt holds an equal copy.
  bool stored = true;
  for (const std::string& folder : SplitFolders(destinationFolder_)) {
    lastError.clear();
    if (!common::CopyToLocations(source, folder, judge, onError)) {
      stored = false;
      failed(lastError.empty() ? "Target=" + folder : lastError);
    }
  }
  if (!stored) return result;  // left where it is
  if (action == 1) {
    try {
      platform::DeleteFile(source);
      result.MovedAway = true;
    } catch (const platform::EFileSystemError& e) {
      LogDebug(Format(errorText, std::string(e.what())));
      failed(e.what());
    }
  }
  return result;
}

void TQueuedLocation::FileMD5ComparisonCallback(const std::string& source, const std::string& target, bool& match) {
  try {
    const std::string sourceMD5 = FileMD5(source);
    const std::string targetMD5 = FileMD5(target);
    match = platform::SameText(sourceMD5, targetMD5);
    if (match) {
      LogDebug(Format("FileMD5ComparisonCallback MATCH: Source=%s, Target=%s, MD5=%s", source, target, sourceMD5));
    } else {
      LogDebug(Format("FileMD5ComparisonCallback NO MATCH: Source=%s, Target=%s, Source MD5=%s, Target MD5=%s", source,
                      target, sourceMD5, targetMD5));
    }
  } catch (const platform::EFOpenError& e) {
    // A file that cannot be read was never compared: it is no match, so the
    // copy goes under a numbered name and the source is never lost for it.
    match = false;
    LogDebug(Format("FileMD5ComparisonCallback error: %s (%s); Source=%s, Target=%s; assumed Match=False", e.what(),
                    platform::ExceptionClassName(e), source, target));
  }
}

// ---- the cache folder

bool TQueuedLocation::CacheFile(const std::string& source, const std::string& folder) {
  const std::string name = std::filesystem::path(source).filename().string();
  // The staging folder sits beside the cache folder: a copy cut short is
  // never listed as a held file.
  const std::string staging = folder.substr(0, folder.size() - 1) + ".part/";
  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  if (ec) {
    LogDebug(Format("Cache - File Copy error: Source=%s, Target=%s, Error=%s", source, staging, ec.message()));
    return false;
  }
  const std::string staged = staging + name;
  ::unlink(staged.c_str());  // a copy left by a stop in the middle
  try {
    platform::CopyFileExclusive(source, staged);
  } catch (const platform::EFileSystemError& e) {
    LogDebug(Format("Cache - File Copy error: %s", std::string(e.what())));
    return false;
  }
  const auto dot = name.find('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  bool stored = false;
  for (int i = 0; i <= 999 && !stored; ++i) {
    const std::string target = folder + (i == 0 ? name : base + "_" + platform::ZeroPad(i, 3) + extension);
    if (::link(staged.c_str(), target.c_str()) == 0) {
      stored = true;
    } else if (errno == EEXIST) {
      bool match = false;
      FileMD5ComparisonCallback(staged, target, match);
      stored = match;
    } else {
      LogDebug(Format("Cache - File Copy error: Source=%s, Target=%s, Error=%s", source, target,
                      platform::SystemErrorMessage(errno)));
      break;
    }
  }
  ::unlink(staged.c_str());
  if (stored) SyncFolder(folder);
  return stored;
}

void TQueuedLocation::CacheSubmissions(common::TDFFileSubmissions& submissions) {
  const std::string folder = WithSlash(LocationCacheFolder());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec && submissions.Count() > 0) {
    Log(Format("Location \"%s\" cannot hold its files in \"%s\": %s; they stay where they are until the server is "
               "back",
               Name(), folder, ec.message()),
        THvLogType::ltGeneral, THvLogPriority::lpHigh);
  }
  for (int i = submissions.Count() - 1; i >= 0; --i) {
    if (WaitsForServer(KeyOf(submissions[i]))) {
      LogDebug(Format("\"%s\" was refused by the server and waits for it", FilePath(submissions[i].Name)));
      submissions.Delete(i);
      continue;
    }
    if (ec || !CacheFile(FilePath(submissions[i].Name), folder)) {
      if (ec) LogDebug(Format("Cache - File Copy error: %s: %s", folder, ec.message()));
      // Not held: the file stays untouched and unrecorded for the next trawl.
      submissions.Delete(i);
    }
  }
  // The staging folder is only needed while a copy is made: what is left in
  // it (a copy that a crash cut short) is never a held file.
  std::filesystem::remove_all(folder.substr(0, folder.size() - 1) + ".part", ec);
}

void TQueuedLocation::DeleteCachedFile(const std::string& name) {
  try {
    platform::DeleteFile(FilePath(name));
  } catch (const platform::EFileSystemError&) {
    Log(Format("Unable to delete file \"%s\"", name));
  }
}

}  // namespace kestrin::datafeed
