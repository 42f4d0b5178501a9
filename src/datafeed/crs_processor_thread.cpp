#include "datafeed/crs_processor_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "datafeed/crs_processor.h"
#include "datafeed/data_feeder.h"
#include "encoding/compression.h"
#include "encoding/hv_stream_int.h"
#include "feedrecords/location_files.h"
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

namespace {

// The most a file-extraction request may expand to: it names files, no more.
constexpr int64_t kMaxRequestSize = int64_t{16} << 20;
// An extraction answer's file list never holds more than this many bytes
// before compression, whatever the link allows.
constexpr int64_t kMaxBatchBytes = int64_t{64} << 20;
// What one file adds to a file list beside its name and content (the
// name's length, the content's length, the reference and the state), and
// what the list itself adds (its count); both rounded up.
constexpr int64_t kListItemBytes = 32;
constexpr int64_t kListBytes = 8;
// bzip2 makes bytes it cannot compress at most 1 % and 600 bytes longer.
constexpr int64_t kCompressionSlackBytes = 600;

// The most bytes a file list may have before compression so that its
// compressed form is at most capacity bytes long.
int64_t ListLimit(int64_t capacity) {
  if (capacity <= kCompressionSlackBytes) return 0;
  return std::min(kMaxBatchBytes, (capacity - kCompressionSlackBytes) / 101 * 100);
}

// Takes the file at index out of files (the rest move up).
std::unique_ptr<common::TDFSimpleFileEx> TakeFile(common::TDFSimpleFilesEx& files, int index) {
  // The list holds only its own item class.
  return std::unique_ptr<common::TDFSimpleFileEx>(
      static_cast<common::TDFSimpleFileEx*>(files.Extract(index).release()));
}

// The bytes a file adds to a list before compression.
int64_t ListItemBytes(const common::TDFSimpleFileEx& file) {
  return static_cast<int64_t>(file.Name.size()) + file.FileData.Size() + kListItemBytes;
}

// The most listing or reset requests kept waiting for the next runs of
// their locations; a request for a location this feeder does not run waits for ever, so
// beyond this the oldest is dropped.
constexpr std::size_t kMaxParkedRequests = 1000;

// Parks request at the end of parked, dropping the oldest beyond the limit.
void Park(TCRSProcessor& processor, std::deque<std::unique_ptr<common::TTWMessageEx>>& parked,
          std::unique_ptr<common::TTWMessageEx> request) {
  parked.push_back(std::move(request));
  if (parked.size() > kMaxParkedRequests) {
    processor.High(Format("CRS Request [%s] dropped: more than %d requests wait for their locations",
                          parked.front()->MessageName(), static_cast<int>(kMaxParkedRequests)));
    parked.pop_front();
  }
}

// A request that cannot be served as it stands.
class EMalformedRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What each request's arguments are, in order, as a message names them.
const std::vector<std::string>& RequestArguments(const std::string& request) {
  static const std::map<std::string, std::vector<std::string>> arguments = {
      {"DF_DIR_LIST_REQUEST", {"the text the answer echoes", "the folder to list"}},
      {"DF_LOG_LIST_REQUEST", {"the text the answer echoes"}},
      {"DF_FILE_EXTRACT_REQUEST", {"the text the answer echoes"}},
      {"DF_LOCATION_LIST_REQUEST",
       {"the text the answer echoes", "the company number", "the location number", "the destination flag"}},
      {"DF_LOCATION_HISTORY_RESET", {"the company number", "the location number"}},
  };
  static const std::vector<std::string> none;
  const auto it = arguments.find(request);
  return it == arguments.end() ? none : it->second;
}

// Why argument index of message cannot be used: what it is, what it holds
// and what the request takes.
EMalformedRequest BadArgument(const common::TTWMessageEx& message, int index, const std::string& problem) {
  const std::vector<std::string>& names = RequestArguments(message.MessageName());
  std::string takes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) takes += i + 1 == names.size() ? " and " : ", ";
    takes += names[i];
  }
  const std::string what = static_cast<std::size_t>(index) < names.size() ? " (" + names[index] + ")" : "";
  return EMalformedRequest(Format("argument %d%s %s; %s takes %s", index, what, problem, message.MessageName(), takes));
}

// How a message shows the value of an argument.
std::string ShownValue(const platform::TVariant& value) {
  switch (platform::VarType(value)) {
    case platform::TVarType::Null: return "empty";
    case platform::TVarType::String: return "the text \"" + platform::VarToStr(value) + "\"";
    default: return platform::VarToStr(value);
  }
}

std::string TextArg(const common::TTWMessageEx& message, int index) {
  if (index >= message.ArgCount()) throw BadArgument(message, index, "is missing");
  return platform::VarToStr(message.GetArg(index));
}

int32_t IntArg(const common::TTWMessageEx& message, int index) {
  if (index >= message.ArgCount()) throw BadArgument(message, index, "is missing");
  const platform::TVariant& arg = message.GetArg(index);
  int64_t value = 0;
  try {
    value = platform::VarToInt(arg);
  } catch (const platform::EVariantError&) {
    throw BadArgument(message, index, "is " + ShownValue(arg) + ", not a whole number");
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw BadArgument(message, index, "is " + ShownValue(arg) + ", beyond a 32-bit whole number");
  return static_cast<int32_t>(value);
}

// True when the request names this location (company and location number).
bool Names(const common::TTWMessageEx& message, int companyIndex, const workitems::TCRSLocation& record) {
  try {
    return IntArg(message, companyIndex) == record.CompanyID().Value() &&
           IntArg(message, companyIndex + 1) == record.CRSLocationID().Value();
  } catch (const EMalformedRequest&) {
    return false;
  }
}

// The listing entries of a folder's regular files; error is the system's
// message when the folder cannot be searched.
void SearchFolder(const std::string& folder, common::TLocationFiles& listing, bool withState, std::string& error,
                  const std::function<bool()>& cancel) {
  std::vector<platform::TFileEntry> entries;
  try {
    entries = platform::ListFiles(folder);
  } catch (const platform::EFileSystemError& e) {
    error = platform::SystemErrorMessage(e.Code());
    return;
  }
  for (const platform::TFileEntry& entry : entries) {
    if (cancel()) return;
    platform::TDateTime created = common::FileTimeToDateTime(entry.Info.CreationTime, false);
    platform::TDateTime modified = common::FileTimeToDateTime(entry.Info.LastWriteTime, false);
    if (withState) {
      static_cast<common::TLocationFilesEx&>(listing).AddEx(entry.Name, entry.Info.Size, created, modified, 1);
    } else {
      listing.Add(entry.Name, entry.Info.Size, created, modified);
    }
  }
}

// The entry of a listing sorted by name that has this name and both times
// (the first entry not ordered before them, found by halving); null when
// there is none. Names are compared exactly: Linux names are case-sensitive.
common::TLocationFileEx* FindListed(common::TLocationFilesEx& listing, const std::string& name,
                                    platform::TDateTime modified, platform::TDateTime created) {
  if (listing.Count() == 0) return nullptr;
  common::TLocationFile key;
  key.Name = name;
  key.LastWriteTime = modified;
  key.CreationTime = created;
  int low = 0;
  int high = listing.Count() - 1;
  while (low < high) {
    int mid = (low + high) / 2;
    if (common::CompareLocationFilesByName(listing.Items(mid), key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Names that differ only in letter case sort together: look through them.
  for (int i = low; i < listing.Count() && platform::SameText(listing.Items(i).Name, name); ++i) {
    common::TLocationFileEx& entry = listing.ItemsEx(i);
    if (entry.Name == name && entry.LastWriteTime == modified && entry.CreationTime == created) return &entry;
  }
  return nullptr;
}

// The stream form of a listing or a collection of files, compressed.
template <class TSaved>
platform::TMemoryStream Compressed(TSaved& saved) {
  platform::TMemoryStream plain;
  saved.SaveToTStream(plain);
  plain.SetPosition(0);
  platform::TMemoryStream packed;
  common::CompressStream(plain, packed);
  packed.SetPosition(0);
  return packed;
}

// Reads a regular file whole into data. False (data empty) when it is not a
// regular file, cannot be opened, is larger than the limit, or changed while
// it was read. A FIFO or a device is never opened.
bool ReadRegularFile(const std::string& path, platform::TMemoryStream& data, int64_t maxSize) {
  data.Clear();
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  if (before.st_size > maxSize) return false;
  // Non-blocking, so a FIFO put in the file's place meanwhile cannot hold the
  // worker; the descriptor is checked to be the same regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat opened {};
  bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == before.st_ino &&
            opened.st_dev == before.st_dev && opened.st_size <= maxSize;
  std::string bytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(opened.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;  // shorter than it was: it changed
      else done += static_cast<std::size_t>(n);
    }
    char extra = 0;
    if (ok && ::read(fd, &extra, 1) != 0) ok = false;  // longer than it was
    struct stat after {};
    if (ok && (::fstat(fd, &after) != 0 || after.st_size != opened.st_size ||
               after.st_mtim.tv_sec != opened.st_mtim.tv_sec || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec))
      ok = false;
  }
  ::close(fd);
  if (!ok) return false;
  data.Bytes() = std::move(bytes);
  data.SetPosition(0);
  return true;
}

}  // namespace

TCRSProcessorThread::TCRSProcessorThread(TCRSProcessor& processor)
    : ThvStopEventThread("crsprocessor"), processor_(processor) {}

void TCRSProcessorThread::Execute() {
  try {
    Body();
  } catch (const std::exception& e) {
    processor_.High(
        Format("CRS Processor thread unhandled exception: %s (%s)", e.what(), platform::ExceptionClassName(e)));
    platform::HandleException(std::current_exception());
  } catch (...) {
    processor_.High("CRS Processor thread unhandled exception: unknown exception");
    platform::HandleException(std::current_exception());
  }
}

void TCRSProcessorThread::Body() {
  processor_.Debug("Initialise thread");
  try {
    for (;;) {
      ProcessRequests();
      ProcessLocations();
      int signalled = platform::WaitForAny({&StopEvent(), &processor_.sortedEvent_, &processor_.requestEvent_},
                                           processor_.timings_.WorkerWaitMs);
      if (signalled == 0 || Terminated()) break;
    }
  } catch (...) {
    processor_.Debug("Thread unInitialised");
    throw;
  }
  processor_.Debug("Thread unInitialised");
}

// ---- locations

void TCRSProcessorThread::ProcessLocations() {
  processor_.Debug("Thread ProcessLocations Pre Lock");
  while (!Terminated()) {
    TLocationPtr location = processor_.NextBlinkLocation();
    processor_.Debug("Thread ProcessLocations Post Lock");
    if (!location) break;
    processor_.Debug("Thread ProcessLocation " + location->SourceFolder());
    try {
      ProcessLocation(*location);
    } catch (...) {
      processor_.Debug("Thread QueueNextFeedLocation");
      processor_.QueueNextLocation(std::move(location));
      throw;
    }
    processor_.Debug("Thread QueueNextFeedLocation");
    processor_.QueueNextLocation(std::move(location));
  }
}

void TCRSProcessorThread::ProcessLocation(TQueuedLocation& location) {
  if (Terminated()) return;
  try {
    DoLocationListing(location);
  } catch (const std::exception& e) {
    platform::HandleException(std::current_exception());
    processor_.High(Format("CRS Processor location listing unhandled exception: %s (%s)", e.what(),
                           platform::ExceptionClassName(e)));
  }
  processor_.Debug("Thread LocationResetHistory check");
  try {
    DoLocationHistoryReset(location);
  } catch (const std::exception& e) {
    platform::HandleException(std::current_exception());
    processor_.High(
        Format("CRS Processor location reset unhandled exception: %s (%s)", e.what(), platform::ExceptionClassName(e)));
  }
  const int32_t runInterval = processor_.timings_.RunIntervalSec;
  try {
    processor_.TrawlLocation(location, [this] { return IsTerminated(); });
    location.ScheduleNextRun(runInterval);
  } catch (const ECollectionSizeError&) {
    processor_.Debug("ECollectionSizeError - expected");
    location.ScheduleNextRun(0);
  } catch (const std::exception& e) {
    const workitems::TCRSLocation* record = location.Location();
    processor_.High(Format("Fatal Error Processing Location \"%s\": %s (%s)", record ? record->Name().Value() : "",
                           e.what(), platform::ExceptionClassName(e)));
    location.ScheduleNextRun(runInterval);
  }
}

// ---- requests

void TCRSProcessorThread::ProcessRequests() {
  // Each request is taken under the queue's lock and served outside it, so
  // the feeder thread never waits for a listing or an extraction.
  for (;;) {
    std::unique_ptr<common::TTWMessageEx> request;
    {
      auto queue = processor_.requests_.Lock();
      request = queue.Pop();
      if (!request) {
        processor_.requestEvent_.ResetEvent();
        return;
      }
    }
    const std::string name = request->MessageName();
    try {
      ProcessRequest(request);
    } catch (const std::exception& e) {
      // A request that cannot be served is dropped; the worker goes on.
      processor_.High(Format("CRS Request [%s] dropped: %s (%s)", name, e.what(), platform::ExceptionClassName(e)));
    }
    if (Terminated()) return;
  }
}

void TCRSProcessorThread::ProcessRequest(std::unique_ptr<common::TTWMessageEx>& request) {
  const std::string name = request->MessageName();
  const std::string sender = request->Sender();
  // Names are compared exactly: one in another letter case is dropped.
  if (name == "DF_LOCATION_LIST_REQUEST") {
    TextArg(*request, 0);
    IntArg(*request, 1);
    IntArg(*request, 2);
    IntArg(*request, 3);
    Park(processor_, processor_.pendingListings_, std::move(request));
  } else if (name == "DF_DIR_LIST_REQUEST") {
    std::string text = TextArg(*request, 0);
    std::string folder = TextArg(*request, 1);
    ListFolder(sender, text, "DF_DIR_LIST_RESULT", folder);
  } else if (name == "DF_LOG_LIST_REQUEST") {
    std::string text = TextArg(*request, 0);
    ListFolder(sender, text, "DF_LOG_LIST_RESULT", processor_.LogFolder());
  } else if (name == "DF_FILE_EXTRACT_REQUEST") {
    std::string text = TextArg(*request, 0);
    platform::TMemoryStream plain;
    try {
      request->Data().SetPosition(0);
      common::DecompressStream(request->Data(), plain, 0, {}, kMaxRequestSize);
      plain.SetPosition(0);
    } catch (const std::exception& e) {
      throw EMalformedRequest(std::string("the file list does not decompress: ") + e.what());
    }
    common::TDFSimpleFilesEx files;
    try {
      files.LoadFromTStream(plain);
    } catch (const std::exception& e) {
      throw EMalformedRequest(std::string("the file list does not decode: ") + e.what());
    }
    ExtractFiles(sender, text, files);
  } else if (name == "DF_LOCATION_HISTORY_RESET") {
    IntArg(*request, 0);
    IntArg(*request, 1);
    Park(processor_, processor_.pendingResets_, std::move(request));
  }
  // Any other name is dropped.
}

void TCRSProcessorThread::ListFolder(const std::string& target, const std::string& text, const std::string& resultName,
                                     const std::string& folder) {
  common::TLocationFiles listing;
  std::string error;
  try {
    SearchFolder(processor_.LocalPath(folder), listing, false, error, [this] { return IsTerminated(); });
  } catch (const EServerPathError& e) {
    error = e.what();
  }
  if (Terminated()) return;
  listing.SortByName();
  platform::TMemoryStream data = Compressed(listing);
  processor_.Feeder().Link().PostMessage(target, resultName, {text, folder, error}, &data);
}

void TCRSProcessorThread::ExtractFiles(const std::string& target, const std::string& text,
                                       common::TDFSimpleFilesEx& files) {
  using TFile = std::unique_ptr<common::TDFSimpleFileEx>;
  IDataFeedLink& link = processor_.Feeder().Link();
  // Every answer must fit one frame of the link with its subject and
  // arguments, so answers are cut by the size of their list; a file too
  // large for any answer comes back with state 2, as one that cannot be read.
  const int64_t capacity = link.MessageDataCapacity(target, "DF_FILE_EXTRACT_RESULT", {text});
  const int64_t listLimit = ListLimit(capacity);
  const auto read = [&](common::TDFSimpleFileEx& file) {
    file.FileData.Clear();
    std::string path;
    try {
      path = processor_.LocalPath(file.Name);
    } catch (const EServerPathError&) {
      path.clear();  // no local folder: cannot be opened
    }
    const int64_t maxSize = std::min(kMaxExtractFileSize, listLimit - kListBytes - ListItemBytes(file));
    if (!path.empty() && maxSize >= 0 && ReadRegularFile(path, file.FileData, maxSize)) {
      file.State = static_cast<uint8_t>(common::TDFSimpleFileState::Read);
    } else {
      file.FileData.Clear();
      file.State = static_cast<uint8_t>(common::TDFSimpleFileState::OpenFailed);
    }
  };
  // Files read but left for the next answer, in request order.
  std::deque<TFile> ahead;
  while ((!ahead.empty() || files.Count() > 0) && !Terminated()) {
    common::TDFSimpleFilesEx batch;
    int64_t bytes = kListBytes;
    while (batch.Count() < kExtractBatchSize && !Terminated()) {
      TFile file;
      if (!ahead.empty()) {
        file = std::move(ahead.front());
        ahead.pop_front();
      } else if (files.Count() > 0) {
        file = TakeFile(files, 0);
        read(*file);
      } else {
        break;
      }
      const int64_t size = ListItemBytes(*file);
      if (batch.Count() > 0 && bytes + size > listLimit) {
        ahead.push_front(std::move(file));  // the first of the next answer
        break;
      }
      bytes += size;
      batch.AddItem(std::move(file));
    }
    if (Terminated()) return;  // a partial batch is not sent
    platform::TMemoryStream data = Compressed(batch);
    // The limit holds for whatever bzip2 makes of the list; should an answer
    // still not fit, its later half waits for the next one, and a single
    // file that does not fit is answered with state 2.
    while (data.Size() > capacity && batch.Count() > 0) {
      if (batch.Count() == 1) {
        auto& only = batch[0];
        if (only.FileData.Size() == 0) break;  // nothing left to take out
        only.FileData.Clear();
        only.State = static_cast<uint8_t>(common::TDFSimpleFileState::OpenFailed);
      } else {
        const int keep = batch.Count() / 2;
        while (batch.Count() > keep) ahead.push_front(TakeFile(batch, batch.Count() - 1));
      }
      data = Compressed(batch);
    }
    if (data.Size() > capacity) {
      processor_.High(
          Format("DF_FILE_EXTRACT_RESULT \"%s\" is not sent: even without file contents it is larger than "
                 "a message may be",
                 text));
      return;
    }
    link.PostMessage(target, "DF_FILE_EXTRACT_RESULT", {text}, &data);
  }
}

void TCRSProcessorThread::DoLocationListing(TQueuedLocation& location) {
  const workitems::TCRSLocation* record = location.Location();
  if (record == nullptr) return;
  auto& pending = processor_.pendingListings_;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (!Names(**it, 1, *record)) continue;
    std::unique_ptr<common::TTWMessageEx> request = std::move(*it);
    pending.erase(it);
    processor_.High("DoLocationListing");
    std::string text = TextArg(*request, 0);
    auto destination = static_cast<int16_t>(IntArg(*request, 3));
    ListLocation(location, request->Sender(), text, destination);
    return;
  }
}

void TCRSProcessorThread::DoLocationHistoryReset(TQueuedLocation& location) {
  const workitems::TCRSLocation* record = location.Location();
  if (record == nullptr) return;
  auto& pending = processor_.pendingResets_;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (!Names(**it, 0, *record)) continue;
    pending.erase(it);
    location.ResetHistory();
    return;
  }
}

void TCRSProcessorThread::ListLocation(TQueuedLocation& location, const std::string& target, const std::string& text,
                                       int16_t destination) {
  auto cancel = [this] { return IsTerminated(); };
  const std::string folder = destination != 0 ? location.DestinationFolder() : location.SourceFolder();
  std::unique_ptr<common::TLocationFiles> listing;
  if (destination != 0) {
    listing = std::make_unique<common::TLocationFiles>();
  } else {
    listing = std::make_unique<common::TLocationFilesEx>();
  }
  std::string error = location.PathError();
  if (error.empty()) SearchFolder(folder, *listing, destination == 0, error, cancel);
  if (cancel()) return;
  listing->SortByName();
  if (destination == 0) {
    auto& source = static_cast<common::TLocationFilesEx&>(*listing);
    common::TLocationFilesEx gone;
    for (const TSeenFile& row : location.Files().HistoryRows()) {
      if (common::TLocationFileEx* found = FindListed(source, row.Name, row.Modified, row.Created)) {
        found->State = 3;
      } else {
        gone.AddEx(row.Name, row.Size, row.Created, row.Modified, 2);
      }
    }
    // A file the server has taken (or did not want) whose after-load action
    // is still to be done is handled as far as the server is concerned.
    for (const TFileKey& file : location.Files().PendingActions()) {
      if (file.Folder != TFileFolder::Source) continue;
      if (common::TLocationFileEx* found = FindListed(source, file.Name, file.Modified, file.Created)) found->State = 3;
    }
    if (gone.Count() > 0) {
      for (int i = gone.Count(); i-- > 0;) source.Adopt(gone.Extract(i));
      source.SortByName();
    }
  }
  if (cancel()) return;
  platform::TMemoryStream data = Compressed(*listing);
  processor_.Feeder().Link().PostMessage(target, "DF_LOCATION_LIST_RESULT",
                                         {text, folder, error, static_cast<int32_t>(destination)}, &data);
}

}  // namespace kestrin::datafeed
