#include "datafeed/crs_file_processor.h"

#include <malloc.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "platform/crash_reporter.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/md5.h"
#include "platform/unwritten_file.h"
#include "platform/xml_document.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;
using platform::Format;

namespace {

bool IsUntypedLocationType(int type) { return type == 8 || type == 12 || type == 15 || type == 17; }

// The bytes of a file's start that name its format in a message.
constexpr int64_t kNamingBytes = int64_t{64} * 1024;

}  // namespace

TGiveBackMemory::~TGiveBackMemory() {
  if (largest_ >= kLargeBooking) malloc_trim(0);
}

void CheckBookingFileSize(int64_t size, int64_t maxBytes) {
  if (size <= maxBytes) return;
  throw EBookingTooLarge(
      Format("The file is %d bytes: its booking cannot be sent, as one message to the server carries at most %d bytes",
             size, maxBytes));
}

crs::TCRSType DetermineWantedFileType(platform::TStream& stream, int64_t maxBytes) {
  CheckBookingFileSize(stream.Size(), maxBytes);
  return crs::TCRSWatchedFileTypeDeterminer().Determine(stream, true);
}

int32_t WantedFileTypeNumber(platform::TStream& stream, crs::TCRSType type, int32_t locationType) {
  if (type == crs::crsNone || type == crs::crsBackOffice) {
    throw crs::ECRSNoBooking(Format("The file %s, and a location of type %d has no format of its own to read it as",
                                    crs::DescribeContent(stream), locationType));
  }
  return workitems::TCRSLocation::CrsTypeToFileCrsType(type);
}

std::string AttributesFormatName(platform::TStream& stream, crs::TCRSType type, int32_t locationType) {
  if (type == crs::crsNone) {
    try {
      // The file may be one refused for its size: only its start is read,
      // as a TWPNR header without its end would be read to the end of the
      // file.
      std::string start(static_cast<std::size_t>(std::clamp<int64_t>(stream.Size(), 0, kNamingBytes)), '\0');
      stream.SetPosition(0);
      start.resize(stream.Read(start.data(), start.size()));
      platform::TMemoryStream head(std::move(start));
      type = crs::TCRSWatchedFileTypeDeterminer().Determine(head, true);
    } catch (const std::exception&) {
      type = crs::crsNone;  // the start cannot be read: the location's format is named
    }
  }
  if (type == crs::crsNone) type = workitems::TCRSLocation::FileCrsTypeToCrsType(locationType);
  return std::string(crs::CRSTypeStr(type));
}

int EmptyRuleNodes(platform::XmlDocument& document, const std::string& rulePath) {
  const std::vector<platform::XmlNode> nodes = document.Select(rulePath);
  // Emptying an element frees everything below it, so a selected node with
  // a selected ancestor is gone by the time its own turn would come: only
  // the outermost ones are emptied. An element keeps its attributes when it
  // is emptied, so a selected attribute of a selected element is emptied too.
  // Every decision is made before the first node changes.
  std::unordered_set<const void*> selected;
  for (const platform::XmlNode& node : nodes) selected.insert(node.Raw());
  std::vector<platform::XmlNode> outermost;
  for (const platform::XmlNode& node : nodes) {
    platform::XmlNode above = node.Parent();
    if (above && node.Kind() == platform::XmlNodeKind::Attribute) above = above.Parent();
    bool inside = false;
    for (; above && !inside; above = above.Parent()) inside = selected.contains(above.Raw());
    if (!inside) outermost.push_back(node);
  }
  for (platform::XmlNode& node : outermost) node.SetText("");
  return static_cast<int>(nodes.size());
}

// ---- the manager

TCrsFileProcessorManager::TCrsFileProcessorManager(int32_t companyID, const workitems::TCRSLocation& location,
                                                   common::TDFFileSubmissions& submissions, TLocationLog log)
    : companyID_(companyID), location_(location), submissions_(submissions), log_(std::move(log)) {}

void TCrsFileProcessorManager::Add(std::unique_ptr<TFileProcessor> processor) {
  processor->Manager = this;
  processors_.push_back(std::move(processor));
}

void TCrsFileProcessorManager::Process(const std::string& folder, common::TDFWantedFileEx& wantedFile, bool offline) {
  const std::string path = folder + wantedFile.Name;
  // libxml2's remarks on this booking (those of a step that fails are part
  // of its failure).
  const platform::XmlMessageScope xmlMessages([this, &wantedFile](const std::string& message) {
    Log(Format("Booking file \"%s\": XML: %s", wantedFile.Name, message), THvLogType::ltGeneral,
        THvLogPriority::lpWarning);
  });
  TGiveBackMemory giveBack;
  // Refused before it is read (a file up to 64 MiB is read whole at once).
  if (const std::optional<platform::TFileInfo> info = platform::GetFileInfo(path))
    CheckBookingFileSize(info->Size, maxBookingBytes_);
  platform::TUnwrittenFile file = platform::OpenUnwrittenFile(path, nullptr);
  CheckBookingFileSize(file.Info.Size, maxBookingBytes_);
  giveBack.Note(file.Info.Size);
  platform::TMemoryStream content;
  if (auto* read = dynamic_cast<platform::TMemoryStream*>(file.Stream.get())) {
    content.Bytes() = std::move(read->Bytes());
  } else {
    content.CopyFrom(*file.Stream, 0);
  }
  file.Stream.reset();
  // The server was asked about the file as it was listed, and the
  // submission declares that size and digest: they must be those of the
  // bytes read now.
  const auto size = static_cast<int32_t>(static_cast<uint32_t>(content.Size()));
  const std::string md5 = platform::StreamMD5Hex(content);
  if (size != wantedFile.Size || !platform::SameText(md5, wantedFile.MD5)) {
    throw EBookingChanged(Format("it changed since it was listed (%d bytes, MD5 %s; now %d bytes, MD5 %s)",
                                 static_cast<int64_t>(static_cast<uint32_t>(wantedFile.Size)), wantedFile.MD5,
                                 content.Size(), md5));
  }
  for (auto& processor : processors_) {
    content.SetPosition(0);
    processor->Offline = offline;
    processor->WantedFile = &wantedFile;
    processor->Content = &content;
    processor->Execute(offline, wantedFile, content);
    giveBack.Note(content.Size());
  }
}

void TCrsFileProcessorManager::Log(const std::string& text, THvLogType type, THvLogPriority priority) const {
  if (log_) log_(text, type, priority);
}

// ---- the parse step

void TCrsFileProcessor::Execute(bool /*offline*/, common::TDFWantedFileEx& wantedFile,
                                platform::TMemoryStream& content) {
  // Untyped locations submit the file's own bytes.
  if (IsUntypedLocationType(Manager->Location().CRSTypeID().Value())) return;
  try {
    const crs::TCRSType type = workitems::TCRSLocation::FileCrsTypeToCrsType(wantedFile.CRSTypeID);
    content.SetPosition(0);
    // Warnings about the booking (a record cut short or passed over while the
    // rest loaded) go into the service log with the file's name; the load's
    // progress lines do not.
    const std::string& name = wantedFile.Name;
    const TCrsFileProcessorManager& manager = *Manager;
    crs::TCRSLogEvent onLog = [&name, &manager](int level, const std::string& text) {
      if (level == crs::kCRSWarningLogLevel)
        manager.Log(Format("Booking file \"%s\": %s", name, text), THvLogType::ltGeneral, THvLogPriority::lpWarning);
    };
    // Nothing a reader could read: said as such, not as a format error.
    if (content.Size() == 0)
      throw crs::ECRSFileFormat(Format("The file \"%s\" is empty: it holds no booking", wantedFile.Name));
    std::unique_ptr<crs::TCRSFile> file = crs::TCrsFileFactoryEx::CreateFile(content, type, onLog, wantedFile.Name);
    // The reader keeps what it needs of the bytes: the content's go until the
    // booking is written back into it.
    std::string().swap(content.Bytes());
    content.SetPosition(0);
    ProcessFile(std::move(file));
  } catch (const platform::EFOpenError& e) {
    // Logged here with the file's name; the caller still makes it an error
    // file, so a booking that could not be read is never sent half-done.
    Manager->LogHigh(Format("Unable to open file \"%s\" for submission: %s (%s)", wantedFile.Name, e.what(),
                            platform::ExceptionClassName(e)));
    throw;
  }
}

// ---- the rules

void TCrsFileApplyRulesProcessor::ProcessFile(std::unique_ptr<crs::TCRSFile> file) {
  Manager->LogDebug(Format("Processing rules: %d rules found", rules_.Count()));
  if (file == nullptr) return;
  const int64_t maxBytes = Manager->MaxBookingBytes();
  platform::XmlDocument document;
  std::string text;
  try {
    try {
      // Measured before it is built: a booking too large to be sent takes no
      // more memory than its reader's objects.
      const crs::TTWPNRSizeLimit limit(static_cast<std::size_t>(std::max<int64_t>(maxBytes, 0)));
      text = file->AsXML();
    } catch (const crs::ETWPNRTooLarge& e) {
      throw EBookingTooLarge(Format(
          "The booking would be sent as %d bytes of TWPNR: it cannot be sent, as one message to the server carries "
          "at most %d bytes",
          static_cast<int64_t>(e.Size()), static_cast<int64_t>(e.Limit())));
    }
    // The reader's objects are done with: they go before the document is built.
    file.reset();
    if (static_cast<int64_t>(text.size()) > maxBytes) {
      // A booking that gives its own document, as large as that.
      throw EBookingTooLarge(
          Format("The booking would be sent as a document of %d bytes: it cannot be sent, as one message to the "
                 "server carries at most %d bytes",
                 static_cast<int64_t>(text.size()), maxBytes));
    }
    document = crs::ParseTWPNR(text);
    if (!document.HasRoot()) throw platform::EXmlParseError("the document has no root element");
  } catch (const EBookingTooLarge&) {
    throw;
  } catch (const std::exception& e) {
    // The booking text holds names and card data: only its size is logged.
    Manager->LogHigh(Format("Unable to load file and apply rules to %s (%d bytes): %s (%s)", WantedFile->Name,
                            static_cast<int64_t>(text.size()), e.what(), platform::ExceptionClassName(e)));
    throw;
  }
  std::string().swap(text);
  for (int i = 0; i < rules_.Count(); ++i) {
    const std::string& rulePath = rules_[i].RulePath;
    try {
      const int found = EmptyRuleNodes(document, rulePath);
      Manager->LogDebug(Format("%d nodes found for %s", found, rulePath));
    } catch (const std::exception& e) {
      Manager->LogHigh(Format("Unable to apply rule %s: %s (%s)", rulePath, e.what(), platform::ExceptionClassName(e)));
      throw;
    }
  }
  try {
    // Written back as the booking's own single-byte text, without the
    // declaration of the parser's encoding.
    std::string xml = document.SerializeAs("ISO-8859-1");
    document = platform::XmlDocument();
    if (xml.starts_with("<?xml")) {
      const auto end = xml.find("?>");
      std::size_t from = end == std::string::npos ? 0 : end + 2;
      while (from < xml.size() && (xml[from] == '\n' || xml[from] == '\r')) ++from;
      xml.erase(0, from);
    }
    Content->Clear();
    Content->Bytes() = std::move(xml);
    Content->SetPosition(0);
  } catch (const std::exception&) {
    Manager->Log("Error writing crs xml stream");
    throw;
  }
}

// ---- the submission

void TCrsFileSubmissionProcessor::Execute(bool offline, common::TDFWantedFileEx& wantedFile,
                                          platform::TMemoryStream& content) {
  Manager->LogDebug(Format("Adding submission: %s", wantedFile.Name));
  common::TDFFileSubmission& submission = Manager->Submissions().Add();
  const workitems::TCRSLocation& location = Manager->Location();
  submission.FeederCompanyID = Manager->CompanyID();
  submission.CompanyID = location.CompanyID().Value();
  submission.CRSLocationID = location.CRSLocationID().Value();
  submission.Name = wantedFile.Name;
  submission.CreationTime = wantedFile.CreationTime;
  submission.LastWriteTime = wantedFile.LastWriteTime;
  submission.Size = wantedFile.Size;
  submission.PNRLocator = wantedFile.PNRLocator;
  submission.PNRCreationDateTime = wantedFile.PNRCreationDateTime;
  submission.FileModifiedDateTime = wantedFile.FileModifiedDateTime;
  submission.CRSTypeID = wantedFile.CRSTypeID;
  submission.MD5 = wantedFile.MD5;
  Manager->LogDebug(Format("MD5: %s", wantedFile.MD5));
  if (!offline) {
    // The whole content, taken over rather than copied: nothing reads it after this step.
    submission.FileData.Clear();
    submission.FileData.Bytes() = std::move(content.Bytes());
    submission.FileData.SetPosition(0);
    content.Clear();
  }
  Manager->LogDebug("Added submission");
}

}  // namespace kestrin::datafeed
