#pragma once
// The selective-feed adapters of the booking formats. Each parses the whole
// booking file with its format's reader and answers the selective check from
// the reader's published properties: the customer number, the booking and
// ticketing agents and agencies, and the remark lines the location's
// patterns are tested against.
//
// A property path through a section or list the booking does not have
// answers empty (no lines), save the Evolvi transaction (below); a remark
// line asked for outside the count raises std::out_of_range. Texts are
// answered as the reader holds them: a customer number of blanks is one.
// Parse failures raise from the constructor.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "datafeed/selective_adapter.h"
#include "platform/stream.h"
#include "readers/air_objects.h"
#include "readers/bsi_objects.h"
#include "readers/evolvi_objects.h"
#include "readers/iur_file.h"
#include "readers/mir_objects.h"
#include "readers/trainline_objects.h"

namespace kestrin::datafeed {

// The reader class that creates a TFile.
template <class TFile>
crs::TCRSFileClass ReaderClassOf() {
  return [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TFile>(std::move(onLog));
  };
}

// An adapter over one booking file parsed whole, from the stream's start.
// Every answer is empty and there are no remark lines unless a descendant
// says otherwise.
class TCRSFileSelectiveAdapter : public TSelectiveFeedInfoAdapter {
 public:
  std::string GetCustomerNumber() override { return {}; }
  std::string GetBookingAgentSign() override { return {}; }
  std::string GetBookingAgency() override { return {}; }
  std::string GetTicketingAgentSign() override { return {}; }
  std::string GetTicketingAgency() override { return {}; }
  int GetRemarkLineCount() override { return 0; }
  std::string GetRemarkLine(int /*index*/) override { return {}; }

  // The parsed booking.
  const crs::TCRSFile& Booking() const { return *booking_; }

 protected:
  // Takes the booking parsed from stream (the stream is not owned).
  TCRSFileSelectiveAdapter(platform::TStream& stream, std::unique_ptr<crs::TCRSFile> booking)
      : stream_(stream), booking_(std::move(booking)) {}
  platform::TStream& Stream() const { return stream_; }
  crs::TCRSFile& BookingFile() const { return *booking_; }

 private:
  platform::TStream& stream_;
  std::unique_ptr<crs::TCRSFile> booking_;
};

// The adapter of a reader whose file is (or derives from) TFile.
template <class TFile>
class TBookingSelectiveAdapter : public TCRSFileSelectiveAdapter {
 protected:
  // Parses the stream with fileClass, whose file must be a TFile; no log
  // callback. A parse failure frees the file and raises.
  TBookingSelectiveAdapter(platform::TStream& stream, crs::TCRSFileClass fileClass)
      : TBookingSelectiveAdapter(stream, crs::TCrsFileFactory::CreateCRSFile(fileClass, stream)) {}
  // Takes a booking already parsed from stream; it must be a TFile.
  TBookingSelectiveAdapter(platform::TStream& stream, std::unique_ptr<crs::TCRSFile> parsed)
      : TCRSFileSelectiveAdapter(stream, std::move(parsed)) {
    file_ = dynamic_cast<TFile*>(&BookingFile());
    if (file_ == nullptr) throw std::logic_error("The selective-feed reader made a booking of another class");
  }
  TFile& File() const { return *file_; }

 private:
  TFile* file_ = nullptr;
};

// The text of the published string property name of object (for the
// properties a reader offers no getter of); raises std::logic_error when the
// object's class publishes no text of that name.
std::string PublishedText(const crs::TPersistent& object, std::string_view name);

// MIR: the header's agents and agency accounts; the A14 ticket remarks.
class TMIRSelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TMIRFile> {
 public:
  explicit TMIRSelectiveFeedInfoAdapter(platform::TStream& stream);
  static crs::TCRSFileClass GetFileClass() { return ReaderClassOf<readers::TMIRFile>(); }

  std::string GetBookingAgentSign() override;
  std::string GetBookingAgency() override;
  std::string GetTicketingAgentSign() override;
  std::string GetTicketingAgency() override;
  int GetRemarkLineCount() override;
  std::string GetRemarkLine(int index) override;
};

// IUR: the control record's agents (booking form only) and customer number
// (either form); the itinerary remarks, then the invoice remarks.
class TIURSelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TIURFile> {
 public:
  explicit TIURSelectiveFeedInfoAdapter(platform::TStream& stream);
  static crs::TCRSFileClass GetFileClass() { return ReaderClassOf<readers::TIURFile>(); }

  std::string GetCustomerNumber() override;
  std::string GetBookingAgentSign() override;
  std::string GetBookingAgency() override;
  std::string GetTicketingAgentSign() override;
  std::string GetTicketingAgency() override;
  int GetRemarkLineCount() override;
  std::string GetRemarkLine(int index) override;

 private:
  // The control record of the booking form; null for a void record or none.
  const readers::TIURM0ControlData* BookingControl() const;
};

// AIR: the servicing-carrier line's agents, the AIR header's offices; the RM
// remarks. An AIR booking carries no customer number.
class TAMDSelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TAMDFile> {
 public:
  explicit TAMDSelectiveFeedInfoAdapter(platform::TStream& stream);
  static crs::TCRSFileClass GetFileClass() { return ReaderClassOf<readers::TAMDFile>(); }

  std::string GetBookingAgentSign() override;
  std::string GetBookingAgency() override;
  std::string GetTicketingAgentSign() override;
  std::string GetTicketingAgency() override;
  int GetRemarkLineCount() override;
  std::string GetRemarkLine(int index) override;
};

// Evolvi: the current transaction's account (trimmed) and agents; no
// remark lines. Every generation is read with the first generation's reader,
// which reads the later generations' files too. For a booking without a
// transaction each answer raises std::runtime_error.
class TEvolviSelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TEvolviFile> {
 public:
  explicit TEvolviSelectiveFeedInfoAdapter(platform::TStream& stream);
  // The first generation's reader, which here reads documents of every
  // generation: agents and account are read alike in all of them.
  static crs::TCRSFileClass GetFileClass() {
    return [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
      auto file = std::make_unique<readers::TEvolviFile>(std::move(onLog));
      file->SetReadsLaterGenerations(true);
      return file;
    };
  }

  std::string GetCustomerNumber() override;
  std::string GetBookingAgentSign() override;
  std::string GetBookingAgency() override;
  std::string GetTicketingAgentSign() override;
  std::string GetTicketingAgency() override;

 private:
  // The current transaction; raises when the booking has none.
  const readers::TEvolviImmediateDetailBase& Current() const;
};

// Trainline: the booking agent (for booking and ticketing alike), the
// corporate account or else the corporate reference; no remark lines.
class TTrainlineSelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TTrainlineFile> {
 public:
  explicit TTrainlineSelectiveFeedInfoAdapter(platform::TStream& stream);
  static crs::TCRSFileClass GetFileClass() { return ReaderClassOf<readers::TTrainlineFile>(); }

  std::string GetCustomerNumber() override;
  std::string GetBookingAgentSign() override;
  std::string GetBookingAgency() override;
  std::string GetTicketingAgentSign() override;
  std::string GetTicketingAgency() override;
};

// A BSI voucher as such answers nothing the check reads: empty texts and no
// lines. Only the PROTAS form below is registered.
class TBSISelectiveFeedInfoAdapter : public TBookingSelectiveAdapter<readers::TBSIProtasFile> {
 protected:
  using TBookingSelectiveAdapter::TBookingSelectiveAdapter;
};

// BSI/PROTAS: the PROTAS customer number; nothing else.
class TBSIProtasSelectiveFeedInfoAdapter : public TBSISelectiveFeedInfoAdapter {
 public:
  explicit TBSIProtasSelectiveFeedInfoAdapter(platform::TStream& stream);
  static crs::TCRSFileClass GetFileClass() { return ReaderClassOf<readers::TBSIProtasFile>(); }

  std::string GetCustomerNumber() override;
};

// Registers each adapter for the location types it reads: 0 and 6 MIR, 1
// IUR, 2 AIR, 4 and 11 Evolvi, 5 BSI/PROTAS, 13 Trainline. Safe to call
// again; call at start-up beside the readers' registration.
void RegisterSelectiveAdapters();

}  // namespace kestrin::datafeed
