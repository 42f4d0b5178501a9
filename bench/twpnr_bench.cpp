// TWPNR load and write of a large booking, and the BSI/PROTAS reader.
//
//   twpnr_bench [segments] [passengers] [Google Benchmark options]
//       (default 10000 10000, 15 pairs)
//   twpnr_bench --document FILE [segments] [passengers]
//       writes the TWPNR of the booking to FILE and ends
//   twpnr_bench --parse FILE
//       loads FILE into a booking once and ends: the whole-process side
//       measured beside `xmllint --stream --noout FILE` (bench/process_pairs.py)
//
// Peak memory of the write and of the load is measured once each in a fresh
// process (this program started again), so that memory freed by one step is
// not reused by the next: the growth of the process's resident high-water
// mark over what it held just before the step (the mark is reset through
// /proc/self/clear_refs); for the write, over the filled booking; for the
// load, including the booking it builds.
//
// Times are Google Benchmark repetitions in this process:
// - TWPNR/write: the filled booking written as one string;
// - TWPNR/load: the document loaded from its file into a fresh booking,
//   beside libxml2's xmlReader streaming parse of the same file (every node
//   read, nothing kept), one pair per repetition;
// - BSI/load_and_write/GUESTS: vouchers loaded and written as TWPNR, beside
//   the xmlReader parse of the same bytes (a voucher is one XML line, so a
//   line scan would be a single memchr);
// - BSI/reload/GUESTS: the TWPNR of a voucher loaded again, beside the
//   xmlReader parse of the same bytes.
// Each BSI repetition repeats its step over about 10 MB of the voucher's bytes.
#include <libxml/xmlreader.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

#include "crs/crs_fields.h"
#include "crs/crs_file.h"
#include "crs/twpnr.h"
#include "platform/stream.h"
#include "readers/bsi_objects.h"

extern char** environ;

namespace {

using namespace kestrin;
using namespace kestrin::crs;

// An air segment with the kinds of fields the readers carry.
class TBenchSegment : public TCRSSection {
  KESTRIN_PERSISTENT(TBenchSegment, TCRSSection) {
    using C = TBenchSegment;
    p.String("Carrier", &C::carrier_);
    p.String("FlightNumber", &C::flightNumber_);
    p.String("BookingClass", &C::bookingClass_);
    p.String("DepartureCity", &C::departureCity_);
    p.String("ArrivalCity", &C::arrivalCity_);
    p.String("DepartureCityName", &C::departureCityName_);
    p.String("ArrivalCityName", &C::arrivalCityName_);
    p.Object("DepartureDate", &C::departureDate_);
    p.Object("DepartureTime", &C::departureTime_);
    p.Object("ArrivalTime", &C::arrivalTime_);
    p.Integer("Stops", &C::stops_);
    p.Boolean("Ticketed", &C::ticketed_);
    p.Char("Status", &C::status_);
    p.Currency("Fare", &C::fare_);
    p.String("Equipment", &C::equipment_);
    p.Object("Remarks", &C::remarks_);
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override {}

  void Fill(int i) {
    carrier_ = "BA";
    flightNumber_ = std::to_string(100 + i % 900);
    bookingClass_ = "Y";
    departureCity_ = "LHR";
    arrivalCity_ = "JFK";
    departureCityName_ = "LONDON HEATHROW";
    arrivalCityName_ = "NEW YORK KENNEDY";
    departureDate_.SetRawStr("24MAR");
    departureTime_.SetRawStr("0930");
    arrivalTime_.SetRawStr("1245");
    stops_ = i % 2;
    ticketed_ = true;
    status_ = 'K';
    fare_ = platform::Currency::FromRaw(1234500 + i);
    equipment_ = "777";
    remarks_ = {"SEAT 12A", "MEAL VGML & EXTRA <LEGROOM>"};
  }

 private:
  std::string carrier_, flightNumber_, bookingClass_, departureCity_, arrivalCity_, departureCityName_,
      arrivalCityName_;
  TCRSDateFieldDDMMM departureDate_;
  TCRSTimeField12h24h departureTime_, arrivalTime_;
  int32_t stops_ = 0;
  bool ticketed_ = false;
  char status_ = ' ';
  platform::Currency fare_;
  std::string equipment_;
  std::vector<std::string> remarks_;
};

class TBenchPassenger : public TCRSSection {
  KESTRIN_PERSISTENT(TBenchPassenger, TCRSSection) {
    using C = TBenchPassenger;
    p.Object("Name", &C::name_);
    p.String("PassengerType", &C::type_);
    p.String("FrequentFlyer", &C::frequentFlyer_);
    p.String("Phone", &C::phone_);
    p.Integer("Age", &C::age_);
    p.Object("Ticket", &C::ticket_);
  }

 public:
  TBenchPassenger(TCRSFile& file, std::string label) : TCRSSection(file, std::move(label)), name_(this) {}
  void LoadData() override {}

  void Fill(int i) {
    name_.SetUnformatted("SMITH" + std::to_string(i) + "/JOHN MR");
    name_.Extract();
    name_.SetEmail("JOHN.SMITH@EXAMPLE.COM");
    type_ = "ADT";
    frequentFlyer_ = "BA" + std::to_string(10000000 + i);
    phone_ = "+44 20 7946 0000";
    age_ = 30 + i % 40;
    ticket_.SetRawStr("GBP1234.50");
  }

 private:
  TCRSPaxDetails name_;
  std::string type_, frequentFlyer_, phone_;
  int32_t age_ = 0;
  TCRSCurrencyField ticket_;
};

class TBenchFile : public TCRSFile {
  KESTRIN_PERSISTENT(TBenchFile, TCRSFile) {
    p.Object("Segments", &TBenchFile::segments_);
    p.Object("Passengers", &TBenchFile::passengers_);
  }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "BENCH1"; }
  TDateTime GetPNRCreationDateTime() const override { return 45000; }

  void Fill(int segments, int passengers) {
    for (int i = 0; i < segments; ++i) {
      auto segment = std::make_unique<TBenchSegment>(*this, "A04");
      segment->Fill(i);
      segments_.Add(std::move(segment));
    }
    for (int i = 0; i < passengers; ++i) {
      auto passenger = std::make_unique<TBenchPassenger>(*this, "A02");
      passenger->Fill(i);
      passengers_.Add(std::move(passenger));
    }
  }

 protected:
  void LoadData() override {}

 private:
  TCRSTypedSectionList<TBenchSegment> segments_;
  TCRSTypedSectionList<TBenchPassenger> passengers_;
};

// The process's resident high-water mark and current size, in bytes.
long StatusValue(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size()) * 1024;
  }
  return 0;
}
long PeakBytes() { return StatusValue("VmHWM:"); }
long ResidentBytes() { return StatusValue("VmRSS:"); }
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Every node of a document read by libxml2's xmlReader, nothing kept: the
// plainest streaming parse. Answers the number of nodes; raises on an error.
std::size_t XmlReaderPass(xmlTextReaderPtr reader) {
  if (reader == nullptr) throw std::runtime_error("xmlReader cannot open the document");
  std::size_t nodes = 0;
  int status = 0;
  while ((status = xmlTextReaderRead(reader)) == 1) ++nodes;
  xmlFreeTextReader(reader);
  if (status != 0) throw std::runtime_error("xmlReader failed");
  return nodes;
}
std::size_t XmlReaderPassOfFile(const std::string& path) {
  return XmlReaderPass(xmlReaderForFile(path.c_str(), nullptr, 0));
}
std::size_t XmlReaderPassOfText(const std::string& text) {
  return XmlReaderPass(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
}

// Loads the document of path into a fresh booking; answers its segments and passengers.
std::size_t LoadDocument(const std::string& path) {
  TBenchFile file;
  platform::TFileStream stream(path, platform::FileMode::OpenRead);
  file.LoadFromStream(stream);
  return 1;
}

// A BSI/PROTAS voucher with every section and guests names.
std::string BSIBooking(int guests) {
  std::string xml =
      "<Booking><BSI><Bookno>BSI4711</Bookno><Seqno>3</Seqno></BSI>"
      "<PROTAS><OF->0042</OF-><SA->JS</SA-><CU->C10077</CU-><REF->PRJ-9 / Sales / / CC 12</REF-></PROTAS><Names>";
  for (int i = 0; i < guests; ++i) xml += "<NAME>smith" + std::to_string(i) + "/john mr</NAME>";
  xml +=
      "</Names><Hotel><HOTCD>H123</HOTCD><HOTNAME>Hotel du Lac</HOTNAME><ADR1>1 Rue</ADR1><COUNCD>FR</COUNCD></Hotel>"
      "<ORDL><TYPENO>2</TYPENO><TYPENAME>Hotel</TYPENAME></ORDL><DEST><CITYNAME>Annecy</CITYNAME></DEST>"
      "<VOUCHER><RESNO>R-1</RESNO><ARRDATE>2024-03-15 14:30</ARRDATE><DEPDATE>2024-03-18</DEPDATE>"
      "<COMMAMT>36.5</COMMAMT><Rate>121.6667</Rate></VOUCHER></Booking>";
  return xml;
}

std::string LoadAndWriteBSI(const std::string& voucher) {
  readers::TBSIProtasFile file;
  platform::TMemoryStream stream(voucher);
  file.LoadFromStream(stream);
  return file.AsXML();
}

// A voucher and its TWPNR, each step repeated over about 10 MB of its bytes.
struct TVoucher {
  std::string text;
  std::string twpnr;
  std::size_t loads = 0;    // of the voucher in one repetition
  std::size_t reloads = 0;  // of its TWPNR in one repetition
};

void RegisterBSI(int guests, TVoucher& v) {
  constexpr std::size_t kBytes = 10 * 1000 * 1000;
  v.text = BSIBooking(guests);
  v.twpnr = LoadAndWriteBSI(v.text);
  v.loads = bench::CopiesToReach(kBytes, v.text.size());
  v.reloads = bench::CopiesToReach(kBytes, v.twpnr.size());
  std::printf("BSI/PROTAS voucher of %d guest(s): %zu bytes (%zu loads a repetition), TWPNR %zu bytes (%zu reloads)\n",
              guests, v.text.size(), v.loads, v.twpnr.size(), v.reloads);
  const std::string suffix = "/" + std::to_string(guests);
  bench::RegisterPair({"BSI/load_and_write" + suffix, "xmlreader",
                       [&v] {
                         std::size_t nodes = 0;
                         for (std::size_t i = 0; i < v.loads; ++i) nodes += XmlReaderPassOfText(v.text);
                         return nodes;
                       },
                       [&v] {
                         std::size_t written = 0;
                         for (std::size_t i = 0; i < v.loads; ++i) written += LoadAndWriteBSI(v.text).size();
                         return written;
                       },
                       static_cast<double>(v.loads * v.text.size()), "MB", ""});
  bench::RegisterPair({"BSI/reload" + suffix, "xmlreader",
                       [&v] {
                         std::size_t nodes = 0;
                         for (std::size_t i = 0; i < v.reloads; ++i) nodes += XmlReaderPassOfText(v.twpnr);
                         return nodes;
                       },
                       [&v] {
                         for (std::size_t i = 0; i < v.reloads; ++i) {
                           readers::TBSIProtasFile file;
                           platform::TMemoryStream stream(v.twpnr);
                           file.LoadFromStream(stream);
                         }
                         return v.reloads;
                       },
                       static_cast<double>(v.reloads * v.twpnr.size()), "MB", ""});
}

// Runs this program again with args and waits for it; false when it failed.
bool RunSelf(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A peak measured in a fresh process, with the document's size.
struct Peak {
  long peak = 0;
  long size = 0;
};

bool ReadPeak(const std::string& path, Peak& result) {
  std::ifstream in(path);
  return static_cast<bool>(in >> result.peak >> result.size);
}

void WritePeak(const std::string& path, long peak, long size) {
  std::ofstream out(path);
  out << peak << ' ' << size << '\n';
}

// The filled booking's TWPNR written to document.
int WriteDocument(int segments, int passengers, const std::string& document) {
  TBenchFile file;
  file.Fill(segments, passengers);
  const std::string text = file.AsXML();
  bench::WriteFile(document, text);
  return 0;
}

// In a fresh process: fills a booking, writes its TWPNR to document; the
// peak is the write's.
int WriteStep(int segments, int passengers, const std::string& document, const std::string& result) {
  TBenchFile file;
  file.Fill(segments, passengers);
  const long before = ResidentBytes();
  ResetPeak();
  const std::string text = file.AsXML();
  const long peak = PeakBytes() - before;
  bench::WriteFile(document, text);
  WritePeak(result, peak, static_cast<long>(text.size()));
  return 0;
}

// In a fresh process: loads the document from its file into a new booking.
int LoadStep(const std::string& document, const std::string& result) {
  const long before = ResidentBytes();
  ResetPeak();
  LoadDocument(document);
  WritePeak(result, PeakBytes() - before, 0);
  return 0;
}

// A whole number argument, or fallback when there is none.
int TakeNumber(std::vector<std::string>& args, int fallback) {
  if (args.empty() || args[0].empty() || args[0].find_first_not_of("0123456789") != std::string::npos) return fallback;
  const int value = std::atoi(args[0].c_str());
  args.erase(args.begin());
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "--write")
      return WriteStep(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), args[3], args[4]);
    if (args.size() == 3 && args[0] == "--load") return LoadStep(args[1], args[2]);
    if (args.size() == 2 && args[0] == "--parse") return LoadDocument(args[1]) == 1 ? 0 : 1;
    if (args.size() >= 2 && args[0] == "--document") {
      const std::string document = args[1];
      args.erase(args.begin(), args.begin() + 2);
      const int segments = TakeNumber(args, 10000);
      const int passengers = TakeNumber(args, 10000);
      return WriteDocument(segments, passengers, document);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twpnr_bench: %s\n", e.what());
    return 1;
  }

  const int segments = TakeNumber(args, 10000);
  const int passengers = TakeNumber(args, 10000);
  const std::string stem = "/tmp/kestrin_twpnr_bench_" + std::to_string(getpid());
  const std::string path = stem + ".xml", resultPath = stem + ".result";

  Peak write, load;
  if (!RunSelf({"--write", std::to_string(segments), std::to_string(passengers), path, resultPath}) ||
      !ReadPeak(resultPath, write) || !RunSelf({"--load", path, resultPath}) || !ReadPeak(resultPath, load)) {
    std::fprintf(stderr, "a benchmark step failed\n");
    return 1;
  }
  std::remove(resultPath.c_str());
  const double size = static_cast<double>(write.size);
  std::printf("TWPNR of %d segments and %d passengers: %.1f MB\n", segments, passengers, size / 1e6);
  std::printf("peak of the write (fresh process): %.1f MB = %.2f x the document\n", write.peak / 1e6,
              static_cast<double>(write.peak) / size);
  std::printf("peak of the load (fresh process):  %.1f MB = %.2f x the document\n", load.peak / 1e6,
              static_cast<double>(load.peak) / size);

  TBenchFile filled;
  filled.Fill(segments, passengers);
  bench::RegisterTimed(
      "TWPNR/write", [&filled] { return filled.AsXML().size(); }, size, "TWPNR_MB");
  bench::RegisterPair({"TWPNR/load", "xmlreader", [&path] { return XmlReaderPassOfFile(path); },
                       [&path] { return LoadDocument(path); }, size, "MB", ""});
  static TVoucher one, many;
  RegisterBSI(1, one);
  RegisterBSI(10000, many);
  std::fflush(stdout);

  std::vector<char*> rest{argv[0]};
  for (std::string& a : args) rest.push_back(a.data());
  const int status = bench::RunBenchmarks(static_cast<int>(rest.size()), rest.data(), 15);
  std::remove(path.c_str());
  return status;
}
