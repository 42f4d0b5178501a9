/*
 * Client calls of the DATAFEED service. A method that sends a body first fills the pooled client's
 * shared request stream. It then makes one call through Call, with integer or Boolean arguments,
 * and reads the shared response stream into the caller's objects. The response is read directly,
 * through bzip2 decompression, or through the work-item broker. Only calls passed kReadsOnly may
 * be sent again by the link; all others use the default TResend::Never.
 */
#include "client/data_feed_svc_cli.h"

#include "encoding/compression.h"

namespace kestrin::client {

namespace {
const std::string kService = "DATAFEED";

TWireValue Int(int32_t v) { return TWireValue::Integer(v); }

// The calls the data feeder makes that only read: sent again when the
// server closed their connection as they went out. Submissions and capture
// posts write, and are never sent twice by the link.
constexpr TResend kReadsOnly = TResend::IfUnanswered;
}  // namespace

// The Boolean result tells whether the response stream holds the file; only then is it copied,
// from position 0 of the response.
bool TdmDataFeedSvcCli::ExtractFile(int32_t a, int32_t b, platform::TStream& dest) {
  bool found = Call(kService, "ExtractFile", {Int(a), Int(b)}).ToBool();
  if (found) dest.CopyFrom(Client().ResponseStream(), 0);
  return found;
}

// Shared by both extract calls: the collection goes out in plain stream form, while the reply
// comes back compressed and expands into a memory stream capped at kMaxExtractedFilesSize before
// it is loaded.
void TdmDataFeedSvcCli::ExtractCompressed(const std::string& function, common::ThvStreamableCollection& files,
                                          common::ThvStreamableCollection& reply) {
  files.SaveToTStream(Client().RequestStream());
  Call(kService, function);
  platform::TMemoryStream plain;
  common::DecompressStream(Client().ResponseStream(), plain, 0, {}, kMaxExtractedFilesSize);
  // Rewound after decompression wrote into it, so that loading starts at the first decompressed
  // byte.
  plain.SetPosition(0);
  reply.LoadFromTStream(plain);
}

void TdmDataFeedSvcCli::ExtractFiles(common::ThvStreamableCollection& files, common::ThvStreamableCollection& reply) {
  ExtractCompressed("ExtractFiles", files, reply);
}

void TdmDataFeedSvcCli::ExtractFilesAdv(common::ThvStreamableCollection& files,
                                        common::ThvStreamableCollection& reply) {
  ExtractCompressed("ExtractFilesAdv", files, reply);
}

void TdmDataFeedSvcCli::GetAwaitingCapture(int32_t companyId, int32_t definitionId, common::TStreamable& capture) {
  // Resent when unanswered since it only reads, whereas GetAwaitingCaptureList below is made
  // without kReadsOnly and so is never resent.
  Call(kService, "GetAwaitingCapture", {Int(companyId), Int(definitionId)}, kReadsOnly);
  capture.LoadFromTStream(Client().ResponseStream());
}

void TdmDataFeedSvcCli::GetAwaitingCaptureList(int32_t a, int32_t b, common::ThvStreamableCollection& list) {
  Call(kService, "GetAwaitingCaptureList", {Int(a), Int(b)});
  list.LoadFromTStream(Client().ResponseStream());
}

bool TdmDataFeedSvcCli::GetCRSLocationSelectiveState(int32_t a, int32_t b) {
  return Call(kService, "GetCRSLocationSelectiveState", {Int(a), Int(b)}).ToBool();
}

void TdmDataFeedSvcCli::GetEnabledLocations(int32_t companyId, int32_t dataFeedId, workitems::TWorkItemList& items) {
  // Cleared because this call sends only its integer arguments; bytes an earlier call left in the
  // shared stream would otherwise go with it.
  Client().RequestStream().Clear();
  Call(kService, "GetEnabledLocations", {Int(companyId), Int(dataFeedId)}, kReadsOnly);
  Broker().ReadItems(Client().ResponseStream(), items);
}

bool TdmDataFeedSvcCli::GetLocationPatterns(int32_t companyId, int32_t crsLocationId,
                                            common::ThvStreamableCollection& patterns) {
  Client().RequestStream().Clear();
  bool result = Call(kService, "GetLocationPatterns", {Int(companyId), Int(crsLocationId)}, kReadsOnly).ToBool();
  patterns.LoadFromTStream(Client().ResponseStream());
  return result;
}

bool TdmDataFeedSvcCli::GetLocationRules(int32_t companyId, int32_t crsLocationId,
                                         common::ThvStreamableCollection& rules) {
  Client().RequestStream().Clear();
  bool result = Call(kService, "GetLocationRules", {Int(companyId), Int(crsLocationId)}, kReadsOnly).ToBool();
  rules.LoadFromTStream(Client().ResponseStream());
  return result;
}

// The flag travels as a third, Boolean wire argument; the items are read through the broker as in
// GetEnabledLocations.
void TdmDataFeedSvcCli::GetLocations(int32_t a, int32_t b, workitems::TWorkItemList& items, bool flag) {
  Client().RequestStream().Clear();
  Call(kService, "GetLocations", {Int(a), Int(b), TWireValue::Boolean(flag)});
  Broker().ReadItems(Client().ResponseStream(), items);
}

// A write call, so it keeps the default TResend::Never.
void TdmDataFeedSvcCli::PostCaptureResults(common::TStreamable& capture) {
  capture.SaveToTStream(Client().RequestStream());
  Call(kService, "PostCaptureResults");
}

void TdmDataFeedSvcCli::QueryWantedFiles(common::ThvStreamableCollection& files) {
  files.SaveToTStream(Client().RequestStream());
  Call(kService, "QueryWantedFiles");
  files.LoadFromTStream(Client().ResponseStream());
}

void TdmDataFeedSvcCli::QueryWantedFilesExtended(common::ThvStreamableCollection& files) {
  files.SaveToTStream(Client().RequestStream());
  Call(kService, "QueryWantedFilesExtended", {}, kReadsOnly);
  files.LoadFromTStream(Client().ResponseStream());
}

void TdmDataFeedSvcCli::SetCRSLocationSelectiveState(int32_t a, int32_t b, bool state) {
  Call(kService, "SetCRSLocationSelectiveState", {Int(a), Int(b), TWireValue::Boolean(state)});
}

void TdmDataFeedSvcCli::SubmitErrorFiles(common::ThvStreamableCollection& files) {
  Client().RequestStream().Clear();
  files.SaveToTStream(Client().RequestStream());
  Call(kService, "SubmitErrorFiles");
}

void TdmDataFeedSvcCli::SubmitFiles(common::ThvStreamableCollection& files) {
  Client().RequestStream().Clear();
  // The collection is serialized into a scratch stream and rewound, then compressed into the
  // request stream, so that the server receives only the bzip2 form.
  platform::TMemoryStream scratch;
  files.SaveToTStream(scratch);
  scratch.SetPosition(0);
  common::CompressStream(scratch, Client().RequestStream(), common::kBZip2BlockSizeIndex, 0);
  Call(kService, "SubmitFiles");
}

}  // namespace kestrin::client
