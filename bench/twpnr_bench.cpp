// TWPNR load and write of a large booking, beside `xmllint --noout` on the
// same file. Prints times (best of several runs) and peak memory, each as a
// ratio: load time to xmllint's, load and write peaks to the document's size.
//
//   twpnr_bench [segments] [passengers] [runs]     (default 10000 10000 5)
//
// Writing and loading each run in a fresh process (this program started
// again), so that memory freed by one step is not reused by the next. Peak
// memory is the growth of the process's resident high-water mark over what
// it held just before the step (the mark is reset through
// /proc/self/clear_refs): for the write, over the filled booking; for the
// load, including the booking it builds. xmllint's is its own maximum
// resident size. xmllint --stream (a parse that builds no tree) is shown too.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// xmllint with options on path: its wall time and its maximum resident size.
bool RunXmllint(const std::string& path, const std::vector<std::string>& options, double& seconds, long& peak) {
  std::vector<char*> argv{const_cast<char*>("xmllint")};
  for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
  argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = Seconds(std::chrono::steady_clock::now() - start);
  peak = usage.ru_maxrss * 1024;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// Best time of runs of step.
template <class F>
double Best(int runs, F step) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    step();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

void BSIRuns(int runs) {
  for (int guests : {1, 10000}) {
    const std::string voucher = BSIBooking(guests);
    std::string twpnr;
    const double load = Best(runs, [&] {
      readers::TBSIProtasFile file;
      platform::TMemoryStream stream(voucher);
      file.LoadFromStream(stream);
      twpnr = file.AsXML();
    });
    const double reload = Best(runs, [&] {
      readers::TBSIProtasFile file;
      platform::TMemoryStream stream(twpnr);
      file.LoadFromStream(stream);
    });
    std::printf("BSI/PROTAS voucher, %d guest(s), %.1f KB: load and write %.6f s; TWPNR (%.1f KB) reload %.6f s\n",
                guests, static_cast<double>(voucher.size()) / 1e3, load, static_cast<double>(twpnr.size()) / 1e3,
                reload);
  }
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

struct Result {
  double seconds = 0;
  long peak = 0;
  long size = 0;
};

bool ReadResult(const std::string& path, Result& result) {
  std::ifstream in(path);
  return static_cast<bool>(in >> result.seconds >> result.peak >> result.size);
}

void WriteResult(const std::string& path, double seconds, long peak, long size) {
  std::ofstream out(path);
  out << seconds << ' ' << peak << ' ' << size << '\n';
}

// In a fresh process: fills a booking, writes its TWPNR to document; the peak
// is the first write's, the time the best of runs.
int WriteStep(int segments, int passengers, int runs, const std::string& document, const std::string& result) {
  TBenchFile file;
  file.Fill(segments, passengers);
  double best = 1e9;
  long peak = 0;
  std::size_t size = 0;
  for (int run = 0; run < runs; ++run) {
    const long before = ResidentBytes();
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    std::string text = file.AsXML();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    if (run == 0) {
      peak = PeakBytes() - before;
      size = text.size();
      std::ofstream out(document, std::ios::binary);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  WriteResult(result, best, peak, static_cast<long>(size));
  return 0;
}

// In a fresh process: loads the document from its file into a new booking.
int LoadStep(int runs, const std::string& document, const std::string& result) {
  double best = 1e9;
  long peak = 0;
  for (int run = 0; run < runs; ++run) {
    const long before = ResidentBytes();
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    TBenchFile file;
    platform::TFileStream stream(document, platform::FileMode::OpenRead);
    file.LoadFromStream(stream);
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    if (run == 0) peak = PeakBytes() - before;
  }
  WriteResult(result, best, peak, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--write")
    return WriteStep(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), args[4],
                     args[5]);
  if (args.size() == 4 && args[0] == "--load") return LoadStep(std::atoi(args[1].c_str()), args[2], args[3]);

  const int segments = args.size() > 0 ? std::atoi(args[0].c_str()) : 10000;
  const int passengers = args.size() > 1 ? std::atoi(args[1].c_str()) : 10000;
  const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 5;
  const std::string stem = "/tmp/kestrin_twpnr_bench_" + std::to_string(getpid());
  const std::string path = stem + ".xml", resultPath = stem + ".result";

  Result write, load;
  if (!RunSelf(
          {"--write", std::to_string(segments), std::to_string(passengers), std::to_string(runs), path, resultPath}) ||
      !ReadResult(resultPath, write) || !RunSelf({"--load", std::to_string(runs), path, resultPath}) ||
      !ReadResult(resultPath, load)) {
    std::fprintf(stderr, "a benchmark step failed\n");
    return 1;
  }
  const double size = static_cast<double>(write.size);

  struct Lint {
    const char* label;
    std::vector<std::string> options;
    double best = 1e9;
    long peak = 0;
    bool ran = false;
  } lints[] = {{"xmllint --noout", {"--noout"}}, {"xmllint --stream --noout", {"--stream", "--noout"}}};
  for (Lint& lint : lints) {
    for (int run = 0; run < runs; ++run) {
      double seconds = 0;
      long peak = 0;
      if (!RunXmllint(path, lint.options, seconds, peak)) break;
      lint.ran = true;
      lint.best = std::min(lint.best, seconds);
      lint.peak = std::max(lint.peak, peak);
    }
  }
  std::remove(path.c_str());
  std::remove(resultPath.c_str());

  std::printf("TWPNR of %d segments and %d passengers: %.1f MB (times: best of %d runs)\n", segments, passengers,
              size / 1e6, runs);
  std::printf("write: %.3f s, peak %.1f MB = %.2f x the document\n", write.seconds, write.peak / 1e6,
              static_cast<double>(write.peak) / size);
  std::printf("load:  %.3f s, peak %.1f MB = %.2f x the document\n", load.seconds, load.peak / 1e6,
              static_cast<double>(load.peak) / size);
  for (const Lint& lint : lints) {
    if (!lint.ran) {
      std::printf("%s: not available (install libxml2-utils)\n", lint.label);
      continue;
    }
    std::printf("%s: %.3f s, peak %.1f MB = %.2f x the document; load time / this: %.2f\n", lint.label, lint.best,
                lint.peak / 1e6, static_cast<double>(lint.peak) / size, load.seconds / lint.best);
  }
  BSIRuns(runs);
  return 0;
}
