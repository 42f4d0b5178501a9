// TWPNR load and write of a large booking, beside `xmllint --noout` on the
// same file. Prints times (best of several runs) and peak memory, each as a
// ratio: load time to xmllint's, load and write peaks to the document's size.
//
//   twpnr_bench [segments] [passengers] [runs]     (default 10000 10000 5)
//
// Peak memory is the growth of the process's resident high-water mark over
// what it held before the step (the mark is reset through
// /proc/self/clear_refs); xmllint's is its own maximum resident size.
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

// xmllint --noout on path: its wall time and its maximum resident size.
bool RunXmllint(const std::string& path, double& seconds, long& peak) {
  std::vector<char*> argv{const_cast<char*>("xmllint"), const_cast<char*>("--noout"),
                          const_cast<char*>(path.c_str()), nullptr};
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

}  // namespace

int main(int argc, char** argv) {
  const int segments = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int passengers = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string path = "/tmp/kestrin_twpnr_bench_" + std::to_string(getpid()) + ".xml";

  // Write: the document of a filled booking, into one string.
  double writeBest = 1e9;
  long writePeak = 0;
  std::size_t documentSize = 0;
  {
    TBenchFile file;
    file.Fill(segments, passengers);
    for (int run = 0; run < runs; ++run) {
      const long before = ResidentBytes();
      ResetPeak();
      const auto start = std::chrono::steady_clock::now();
      std::string text = file.AsXML();
      writeBest = std::min(writeBest, Seconds(std::chrono::steady_clock::now() - start));
      writePeak = std::max(writePeak, PeakBytes() - before);
      documentSize = text.size();
      if (run == 0) {
        std::ofstream out(path, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
    }
  }

  // Load: from the file on disk into a fresh booking.
  double loadBest = 1e9;
  long loadPeak = 0;
  for (int run = 0; run < runs; ++run) {
    const long before = ResidentBytes();
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    {
      TBenchFile file;
      platform::TFileStream stream(path, platform::FileMode::OpenRead);
      file.LoadFromStream(stream);
      loadBest = std::min(loadBest, Seconds(std::chrono::steady_clock::now() - start));
      loadPeak = std::max(loadPeak, PeakBytes() - before);
    }
  }

  double lintBest = 1e9;
  long lintPeak = 0;
  bool lintRan = false;
  for (int run = 0; run < runs; ++run) {
    double seconds = 0;
    long peak = 0;
    if (!RunXmllint(path, seconds, peak)) break;
    lintRan = true;
    lintBest = std::min(lintBest, seconds);
    lintPeak = std::max(lintPeak, peak);
  }
  std::remove(path.c_str());

  const double mb = static_cast<double>(documentSize) / 1e6;
  std::printf("TWPNR of %d segments and %d passengers: %.1f MB (best of %d runs)\n", segments, passengers, mb, runs);
  std::printf("write: %.3f s, peak %.1f MB = %.2f x the document\n", writeBest, writePeak / 1e6,
              static_cast<double>(writePeak) / static_cast<double>(documentSize));
  std::printf("load:  %.3f s, peak %.1f MB = %.2f x the document\n", loadBest, loadPeak / 1e6,
              static_cast<double>(loadPeak) / static_cast<double>(documentSize));
  if (lintRan) {
    std::printf("xmllint --noout: %.3f s, peak %.1f MB = %.2f x the document\n", lintBest, lintPeak / 1e6,
                static_cast<double>(lintPeak) / static_cast<double>(documentSize));
    std::printf("load time / xmllint time: %.2f\n", loadBest / lintBest);
  } else {
    std::printf("xmllint --noout: not available (install libxml2-utils)\n");
  }
  return 0;
}
