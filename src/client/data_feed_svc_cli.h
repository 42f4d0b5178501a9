#pragma once
// The calls of the service "DATAFEED": everything the data feeder exchanges
// with the server. Collections travel in their stream form; the reply's
// stream is read back into the caller's objects.
#include <cstdint>

#include "client/client_base.h"
#include "encoding/streamable.h"
#include "platform/stream.h"

namespace kestrin::client {

// The most an "ExtractFiles" reply may expand to: the files asked for are
// booking files, far smaller; a larger expansion is refused with EBZip2Error.
inline constexpr int64_t kMaxExtractedFilesSize = int64_t{128} << 20;

class TdmDataFeedSvcCli : public TdmClientBaseEx {
 public:
  using TdmClientBaseEx::TdmClientBaseEx;

  // True when the server has the file; then the whole reply is copied into
  // dest at its position (dest is untouched otherwise).
  bool ExtractFile(int32_t a, int32_t b, platform::TStream& dest);
  // Sends files; the reply is bzip2-decompressed and loaded into reply.
  void ExtractFiles(common::ThvStreamableCollection& files, common::ThvStreamableCollection& reply);
  void ExtractFilesAdv(common::ThvStreamableCollection& files, common::ThvStreamableCollection& reply);
  // Loads the awaiting capture job into capture.
  void GetAwaitingCapture(int32_t companyId, int32_t definitionId, common::TStreamable& capture);
  void GetAwaitingCaptureList(int32_t a, int32_t b, common::ThvStreamableCollection& list);
  bool GetCRSLocationSelectiveState(int32_t a, int32_t b);
  // Appends the enabled locations (work items) to items, which is not
  // cleared; items read before a failure stay there.
  void GetEnabledLocations(int32_t companyId, int32_t dataFeedId, workitems::TWorkItemList& items);
  // The Boolean result; patterns is loaded from the reply in every case.
  bool GetLocationPatterns(int32_t companyId, int32_t crsLocationId, common::ThvStreamableCollection& patterns);
  bool GetLocationRules(int32_t companyId, int32_t crsLocationId, common::ThvStreamableCollection& rules);
  void GetLocations(int32_t a, int32_t b, workitems::TWorkItemList& items, bool flag);
  void PostCaptureResults(common::TStreamable& capture);
  // Sends files and loads the reply back into the same collection.
  void QueryWantedFiles(common::ThvStreamableCollection& files);
  void QueryWantedFilesExtended(common::ThvStreamableCollection& files);
  void SetCRSLocationSelectiveState(int32_t a, int32_t b, bool state);
  void SubmitErrorFiles(common::ThvStreamableCollection& files);
  // Sends files bzip2-compressed (block-size index 4).
  void SubmitFiles(common::ThvStreamableCollection& files);

 private:
  void ExtractCompressed(const std::string& function, common::ThvStreamableCollection& files,
                         common::ThvStreamableCollection& reply);
};

}  // namespace kestrin::client
