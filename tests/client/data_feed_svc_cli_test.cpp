// Every "DATAFEED" and "NOAUTH" call round-trips its arguments and payloads
// through the fake application server.
#include "client/data_feed_svc_cli.h"

#include <gtest/gtest.h>

#include "client/df_kbm_cli.h"
#include "encoding/compression.h"
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/tw_import_classes.h"
#include "fake_app_server.h"
#include "stream_bytes.h"
#include "support/sanitizers.h"
#include "test_support.h"
#include "workitems/crs_location_item.h"

namespace kestrin::client {
namespace {

using common::TDFErrorFiles;
using common::TDFFileSubmissions;
using common::TDFLocationPatterns;
using common::TDFLocationRules;
using common::TDFSimpleFiles;
using common::TDFWantedFilesEx;
using testing::SaveTStreamBytes;
using testing::TFakeAppServer;

// Runs the bytes through common::DecompressStream between two memory streams and returns
// everything written out. This lets a test compare a request stream that the call compressed
// against the uncompressed saved form of the collection.
std::string Unbzip2(const std::string& bytes) {
  platform::TMemoryStream in(bytes), out;
  common::DecompressStream(in, out);
  return out.Bytes();
}

// Each test gets its own fake application server and a link connected to it on loopback. The
// server records every request it receives, so a test can make a call through Svc() and then
// inspect the arguments, version and stream that actually arrived.
class DataFeedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both request time-outs are set to the shared test bound, so a call the fake server leaves
    // unanswered fails within the test's limits.
    link_.SetRequestTimeouts(testing::kCallTimeoutMs, testing::kCallTimeoutMs);
    // The "app0:" prefix picks the plain form, and the port is the one the fake server chose. The
    // resolver table in df_kbm_cli_test shows "app0" mapping to TLinkForm::Plain.
    link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server_.Port()), nullptr);
  }
  void TearDown() override { link_.Disconnect(); }
  // Returns the newest recorded call of that function. If there is none, a failure naming the
  // function is recorded and a default TWireRequest comes back, so the test goes on comparing
  // empty fields instead of calling back() on an empty list.
  TWireRequest Last(const std::string& service, const std::string& function) {
    auto calls = server_.CallsOf(service, function);
    EXPECT_FALSE(calls.empty()) << function;
    return calls.empty() ? TWireRequest{} : calls.back();
  }
  // Makes the fake server answer the next calls of a DATAFEED function with a fixed result and
  // stream. The lambda owns moved copies, so it outlives the caller's arguments. Calling it again
  // for the same function replaces the earlier answer, as ExtractFileCopiesOnlyWhenFound relies
  // on.
  void Answer(const std::string& function, TWireValue result, std::string stream) {
    server_.SetHandler("DATAFEED", function,
                       [result = std::move(result), stream = std::move(stream)](const TWireRequest&) {
                         return TWireReply{"", result, stream};
                       });
  }
  TdmDataFeedSvcCli& Svc() { return link_.DataFeedSvc(); }

  // Declared before link_, so the server exists, and its port is known, when SetUp connects. It is
  // destroyed only after the link.
  TFakeAppServer server_;
  TOwnedLink<TdmDFKbmCli> link_;
};

// Integers keep their order and sign (7 then -8), and a bool travels as a Boolean wire value. A
// Boolean result comes back as the function's bool. A call without a payload goes out with version
// "1.0" and an empty stream.
TEST_F(DataFeedCallsTest, IntegerAndBooleanArgumentsTravelInOrder) {
  Answer("GetCRSLocationSelectiveState", TWireValue::Boolean(true), "");
  EXPECT_TRUE(Svc().GetCRSLocationSelectiveState(7, -8));
  EXPECT_EQ(Last("DATAFEED", "GetCRSLocationSelectiveState").args,
            (TWireValues{TWireValue::Integer(7), TWireValue::Integer(-8)}));
  Svc().SetCRSLocationSelectiveState(1, 2, true);
  auto set = Last("DATAFEED", "SetCRSLocationSelectiveState");
  EXPECT_EQ(set.args, (TWireValues{TWireValue::Integer(1), TWireValue::Integer(2), TWireValue::Boolean(true)}));
  EXPECT_EQ(set.version, "1.0");
  EXPECT_EQ(set.stream, "");
}

TEST_F(DataFeedCallsTest, SubmitFilesSendsTheCollectionBzip2Compressed) {
  TDFFileSubmissions files;
  link_.Client().RequestStream().WriteText("stale");  // emptied first
  Svc().SubmitFiles(files);
  // An empty collection arrives, after decompression, as four zero bytes.
  EXPECT_EQ(Unbzip2(Last("DATAFEED", "SubmitFiles").stream), std::string(4, '\0'));

  auto& f = files.Add();
  f.Name = "PNR1.AIR";
  f.CRSLocationID = 12;
  Svc().SubmitFiles(files);
  // With one entry, the decompressed stream equals exactly what SaveTStreamBytes produces for the
  // same collection.
  EXPECT_EQ(Unbzip2(Last("DATAFEED", "SubmitFiles").stream), SaveTStreamBytes(files));
  EXPECT_EQ(link_.Client().RequestStream().Size(), 0);
}

// These three calls send their collections uncompressed: the request stream is byte for byte the
// saved collection.
TEST_F(DataFeedCallsTest, ErrorFilesWantedFilesAndCaptureResultsTravelPlain) {
  TDFErrorFiles errors;
  errors.Add().Name = "BAD.MIR";
  Svc().SubmitErrorFiles(errors);
  EXPECT_EQ(Last("DATAFEED", "SubmitErrorFiles").stream, SaveTStreamBytes(errors));

  TDFWantedFilesEx wanted;
  wanted.Add().Name = "A";
  wanted.Add().Name = "B";
  TDFWantedFilesEx answer;
  answer.Add().Name = "B";
  // The request bytes are taken before the call, because QueryWantedFilesExtended replaces the
  // contents of wanted with the server's answer.
  const std::string sent = SaveTStreamBytes(wanted);
  Answer("QueryWantedFilesExtended", TWireValue(), SaveTStreamBytes(answer));
  // The answer held only "B", so the list that went out as A, B comes back as B alone.
  Svc().QueryWantedFilesExtended(wanted);
  ASSERT_EQ(wanted.Count(), 1);
  EXPECT_EQ(wanted[0].Name, "B");
  EXPECT_EQ(Last("DATAFEED", "QueryWantedFilesExtended").stream, sent);

  common::TDFWantedFiles plain;
  plain.Add().Name = "C";
  const std::string plainSent = SaveTStreamBytes(plain);
  // No handler is set here, so the reloaded list matches the one sent.
  Svc().QueryWantedFiles(plain);  // the fake server echoes the list
  EXPECT_EQ(Last("DATAFEED", "QueryWantedFiles").stream, plainSent);
  ASSERT_EQ(plain.Count(), 1);
  EXPECT_EQ(plain[0].Name, "C");

  common::TTWDatafeederCapture capture;
  capture.CompanyID = 3;
  capture.DefinitionID = 9;
  Svc().PostCaptureResults(capture);
  EXPECT_EQ(Last("DATAFEED", "PostCaptureResults").stream, SaveTStreamBytes(capture));

  // The saved capture is reused as the reply. GetAwaitingCapture sends company and definition ids
  // as two integer arguments and loads the reply stream into fetched.
  Answer("GetAwaitingCapture", TWireValue(), SaveTStreamBytes(capture));
  common::TTWDatafeederCapture fetched;
  Svc().GetAwaitingCapture(3, 9, fetched);
  EXPECT_EQ(fetched.DefinitionID, 9);
  EXPECT_EQ(Last("DATAFEED", "GetAwaitingCapture").args, (TWireValues{TWireValue::Integer(3), TWireValue::Integer(9)}));
}

// Both calls return the wire result and then reload the passed collection from the reply stream,
// whatever the result. True with the bytes of an empty collection clears the stale pattern. False
// still loads the one rule that was sent back.
TEST_F(DataFeedCallsTest, PatternsAndRulesTakeTheResultThenLoadTheCollection) {
  TDFLocationPatterns patterns;
  patterns.Add().Pattern = "stale";
  Answer("GetLocationPatterns", TWireValue::Boolean(true), std::string(4, '\0'));
  EXPECT_TRUE(Svc().GetLocationPatterns(1, 2, patterns));
  EXPECT_EQ(patterns.Count(), 0);

  TDFLocationRules rules;
  TDFLocationRules answer;
  answer.Add().RulePath = "//PNR/Remark";
  Answer("GetLocationRules", TWireValue::Boolean(false), SaveTStreamBytes(answer));
  EXPECT_FALSE(Svc().GetLocationRules(1, 2, rules));
  ASSERT_EQ(rules.Count(), 1);
  EXPECT_EQ(rules[0].RulePath, "//PNR/Remark");
}

// ExtractFile writes the reply stream into dest only when the result is true. With false,
// "ignored" is dropped and dest keeps "keep". The position is set to 4, the end, so the later
// "DATA" lands after the old bytes and gives "keepDATA".
TEST_F(DataFeedCallsTest, ExtractFileCopiesOnlyWhenFound) {
  platform::TMemoryStream dest(std::string("keep"));
  dest.SetPosition(4);
  Answer("ExtractFile", TWireValue::Boolean(false), "ignored");
  EXPECT_FALSE(Svc().ExtractFile(1, 2, dest));
  EXPECT_EQ(dest.Bytes(), "keep");
  Answer("ExtractFile", TWireValue::Boolean(true), "DATA");
  EXPECT_TRUE(Svc().ExtractFile(1, 2, dest));
  EXPECT_EQ(dest.Bytes(), "keepDATA");
}

// ExtractFiles decompresses the reply before loading it, and ExtractFilesAdv loads the same single
// entry. A reply that is not bzip2 data raises EBZip2Error from the decompressor.
TEST_F(DataFeedCallsTest, ExtractFilesDecompressesTheReply) {
  TDFSimpleFiles files;
  files.Add().Name = "C:\\feed\\A.AIR";
  TDFSimpleFiles reply;
  Svc().ExtractFiles(files, reply);  // the fake server echoes the request compressed
  ASSERT_EQ(reply.Count(), 1);
  EXPECT_EQ(reply[0].Name, "C:\\feed\\A.AIR");
  TDFSimpleFiles again;
  Svc().ExtractFilesAdv(files, again);
  EXPECT_EQ(again.Count(), 1);
  Answer("ExtractFiles", TWireValue(), "not bzip2");
  EXPECT_THROW(Svc().ExtractFiles(files, reply), common::EBZip2Error);
}

// The fixture would expand to 1 GiB. The call must stop at kMaxExtractedFilesSize, and the error
// text must contain that limit as a decimal number, which the check searches for.
TEST_F(DataFeedCallsTest, ExtractFilesReplyExpandsOnlyToItsLimit) {
  Answer("ExtractFiles", TWireValue(), testing::ReadFixture("bzip2/zeros-1gib.bz2"));  // 785 bytes of 1 GiB
  TDFSimpleFiles files, reply;
  try {
    Svc().ExtractFiles(files, reply);
    ADD_FAILURE() << "1 GiB expanded";
  } catch (const common::EBZip2Error& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(kMaxExtractedFilesSize)), std::string::npos) << e.what();
  }
}

// The reply is a variable-length count, then for each item its class name and its saved fields.
// The reply builds one TCRSLocation that way. The calls append to the list and never clear it, so
// the pre-seeded item stays at index 0 and the new one lands at index 1.
TEST_F(DataFeedCallsTest, LocationsAreAppendedAsWorkItems) {
  workitems::TCRSLocation location;
  location.CompanyID().SetValue(1);
  location.CRSLocationID().SetValue(44);
  location.Name().SetValue("Main");
  platform::TMemoryStream reply;
  {
    common::ThvStreamInt w(reply);
    w.WriteVarInt(1);
    w.WriteString("TCRSLocation");
    location.SaveToStream(w, 0);
  }
  workitems::TWorkItemList items;
  items.push_back(std::make_unique<workitems::TCRSLocation>());
  Answer("GetEnabledLocations", TWireValue(), reply.Bytes());
  Svc().GetEnabledLocations(1, 77, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(static_cast<workitems::TCRSLocation&>(*items[1]).CRSLocationID().Value(), 44);
  EXPECT_EQ(Last("DATAFEED", "GetEnabledLocations").args,
            (TWireValues{TWireValue::Integer(1), TWireValue::Integer(77)}));

  // A reply holding no items leaves both existing entries in place: nothing is appended and
  // nothing removed.
  Answer("GetEnabledLocations", TWireValue(), std::string("\x02\x00", 2));  // an empty list
  Svc().GetEnabledLocations(1, 77, items);
  EXPECT_EQ(items.size(), 2u);

  Answer("GetLocations", TWireValue(), reply.Bytes());
  // GetLocations appends in the same way, growing the list to 3. Its bool is sent as the third
  // wire argument.
  Svc().GetLocations(5, 6, items, true);
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(Last("DATAFEED", "GetLocations").args.at(2), TWireValue::Boolean(true));

  // No handler answers this call here, and the list stays empty.
  common::TStreamableCollection<common::TDFLocationPattern> list;
  Svc().GetAwaitingCaptureList(1, 2, list);
  EXPECT_EQ(list.Count(), 0);
}

// The fake server reports a fixed date and time for both clocks, and ServerInfo fills both
// out-parameters. When the reply carries a single String instead of what ServerInfo expects,
// EWireValueError is raised, and a has already been emptied by then.
TEST_F(DataFeedCallsTest, NoAuthCalls) {
  auto& noAuth = link_.NoAuthSvc();
  EXPECT_EQ(noAuth.MasterServerDateTime(), platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  EXPECT_EQ(noAuth.AppServerDateTime(), platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  noAuth.DummyRequest();
  std::string a = "x", b = "y";
  noAuth.ServerInfo(a, b);
  EXPECT_EQ(a, "Fake application server");
  EXPECT_EQ(b, "1.0");
  server_.SetHandler("NOAUTH", "ServerInfo", [](const TWireRequest&) {
    return TWireReply{"", TWireValue::String("one"), ""};
  });
  EXPECT_THROW(noAuth.ServerInfo(a, b), EWireValueError);
  EXPECT_EQ(a, "");
}

TEST_F(DataFeedCallsTest, UnauthenticatedCallsAreRefusedByTheServer) {
  // A client id the server never authenticated makes the server refuse the call, which surfaces as
  // EMiddlewareFault.
  link_.Client().SetClientID("FORGED");
  EXPECT_THROW(Svc().GetCRSLocationSelectiveState(1, 1), EMiddlewareFault);
}

}  // namespace
}  // namespace kestrin::client
