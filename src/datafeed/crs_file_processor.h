#pragma once
// The chain that turns one wanted booking file into one submission: the
// file is read whole into memory while no other program writes it, parsed by
// the reader of its format, the location's XPath rules blank what must not
// leave the machine, and the result is packed with the file's metadata into
// a TDFFileSubmission. The chain lives for one file on the feeder thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "datafeed/queued_location.h"
#include "feedrecords/data_feed_shared.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {

// Empties the text of every node that rulePath (an XPath expression)
// selects in document and answers how many it selected. A selected node
// inside another selected node goes when that one is emptied and is not
// touched again. Raises platform::EXmlError for an expression that does not
// compile or a node that cannot hold a text.
int EmptyRuleNodes(platform::XmlDocument& document, const std::string& rulePath);

class TCrsFileProcessorManager;

// One step of the chain.
class TFileProcessor {
 public:
  virtual ~TFileProcessor() = default;
  TFileProcessor() = default;
  TFileProcessor(const TFileProcessor&) = delete;
  TFileProcessor& operator=(const TFileProcessor&) = delete;

  TCrsFileProcessorManager* Manager = nullptr;
  bool Offline = false;
  common::TDFWantedFileEx* WantedFile = nullptr;
  platform::TMemoryStream* Content = nullptr;

  virtual void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) = 0;
};

// The parse step: the booking is read by the reader of its type and handed
// to ProcessFile. Locations of the untyped kinds (8, 12, 15, 17) skip it.
class TCrsFileProcessor : public TFileProcessor {
 public:
  void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) override;

 protected:
  virtual void ProcessFile(crs::TCRSFile* file) = 0;
};

// Rewrites the content as the booking's XML with the nodes the location's
// rules select emptied.
class TCrsFileApplyRulesProcessor : public TCrsFileProcessor {
 public:
  explicit TCrsFileApplyRulesProcessor(const common::TDFLocationRules& rules) : rules_(rules) {}

 protected:
  void ProcessFile(crs::TCRSFile* file) override;

 private:
  const common::TDFLocationRules& rules_;
};

// Adds the submission of the file to the manager's submissions; offline
// without content.
class TCrsFileSubmissionProcessor : public TFileProcessor {
 public:
  void Execute(bool offline, common::TDFWantedFileEx& wantedFile, platform::TMemoryStream& content) override;
};

// Runs the chain over one file.
class TCrsFileProcessorManager {
 public:
  TCrsFileProcessorManager(int32_t companyID, const workitems::TCRSLocation& location,
                           common::TDFFileSubmissions& submissions, TLocationLog log);

  // Sets the processor's manager and appends it.
  void Add(std::unique_ptr<TFileProcessor> processor);
  // Reads folder + the entry's name whole while no other program writes it
  // (platform::EFOpenError otherwise) and runs every processor over it.
  void Process(const std::string& folder, common::TDFWantedFileEx& wantedFile, bool offline);

  int32_t CompanyID() const { return companyID_; }
  const workitems::TCRSLocation& Location() const { return location_; }
  common::TDFFileSubmissions& Submissions() { return submissions_; }
  void Log(const std::string& text, common::THvLogType type = common::THvLogType::ltGeneral,
           common::THvLogPriority priority = common::THvLogPriority::lpNormal) const;
  void LogDebug(const std::string& text) const { Log(text, common::THvLogType::ltDebug); }
  void LogHigh(const std::string& text) const {
    Log(text, common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh);
  }

 private:
  int32_t companyID_;
  const workitems::TCRSLocation& location_;
  common::TDFFileSubmissions& submissions_;
  TLocationLog log_;
  std::vector<std::unique_ptr<TFileProcessor>> processors_;
};

}  // namespace kestrin::datafeed
