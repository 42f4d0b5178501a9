/*
 * Implements the per-format selective-feed adapters. Each constructor parses the booking through
 * TBookingSelectiveAdapter with its format's reader class, and each getter walks the parsed file
 * to the agent, agency, customer or remark text. Texts a reader offers no getter for are read by
 * property name through PublishedText. RegisterSelectiveAdapters binds each adapter class, through
 * a factory lambda, to its location types in the shared table.
 */
#include "datafeed/selective_adapters.h"

#include <stdexcept>

#include "crs/persistent.h"
#include "platform/ascii_text.h"

namespace kestrin::datafeed {

std::string PublishedText(const crs::TPersistent& object, std::string_view name) {
  // The name is looked up in the object's class info. A missing property and one of a non-string
  // kind both raise std::logic_error naming the class and the property, so a misspelt name fails
  // on first use instead of answering empty.
  const crs::TPropInfo* property = object.ClassInfo().FindProperty(name);
  if (property == nullptr || property->kind != crs::TPropKind::String)
    throw std::logic_error(object.ClassName() + " publishes no text " + std::string(name));
  return property->GetString(object);
}

// ---- MIR ----

TMIRSelectiveFeedInfoAdapter::TMIRSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

std::string TMIRSelectiveFeedInfoAdapter::GetBookingAgentSign() { return File().MIRHeader().BookingAgentSign(); }

std::string TMIRSelectiveFeedInfoAdapter::GetBookingAgency() {
  return PublishedText(File().MIRHeader(), "BookingAgencyAccount");
}

std::string TMIRSelectiveFeedInfoAdapter::GetTicketingAgentSign() { return File().MIRHeader().TicketingAgentSign(); }

std::string TMIRSelectiveFeedInfoAdapter::GetTicketingAgency() {
  return PublishedText(File().MIRHeader(), "TicketingAgencyAccount");
}

// Remark lines are the ticket-remark list in its own order, and GetRemarkLine indexes the same
// list directly.
int TMIRSelectiveFeedInfoAdapter::GetRemarkLineCount() { return File().TicketRemarks().Count(); }

std::string TMIRSelectiveFeedInfoAdapter::GetRemarkLine(int index) {
  return File().TicketRemarks().Items(index).Remarks();
}

// ---- IUR ----

TIURSelectiveFeedInfoAdapter::TIURSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

const readers::TIURM0ControlData* TIURSelectiveFeedInfoAdapter::BookingControl() const {
  // dynamic_cast gives null both for a missing control record and for one of another class derived
  // from the base, so the four agent getters answer empty for either case.
  return dynamic_cast<const readers::TIURM0ControlData*>(File().CtrlData());
}

std::string TIURSelectiveFeedInfoAdapter::GetCustomerNumber() {
  // The customer number is read through the base class, so any control-record form answers it;
  // only a missing record gives empty.
  const readers::TIURM0ControlDataBase* control = File().CtrlData();
  return control == nullptr ? std::string() : control->CustomerNum();
}

std::string TIURSelectiveFeedInfoAdapter::GetBookingAgentSign() {
  const readers::TIURM0ControlData* control = BookingControl();
  return control == nullptr ? std::string() : control->BookingAgentSine();
}

std::string TIURSelectiveFeedInfoAdapter::GetBookingAgency() {
  const readers::TIURM0ControlData* control = BookingControl();
  return control == nullptr ? std::string() : control->BookingAgentLoc();
}

std::string TIURSelectiveFeedInfoAdapter::GetTicketingAgentSign() {
  const readers::TIURM0ControlData* control = BookingControl();
  return control == nullptr ? std::string() : control->InvAgentSine();
}

std::string TIURSelectiveFeedInfoAdapter::GetTicketingAgency() {
  const readers::TIURM0ControlData* control = BookingControl();
  return control == nullptr ? std::string() : control->InvAgentLoc();
}

int TIURSelectiveFeedInfoAdapter::GetRemarkLineCount() {
  // The count covers both lists, itinerary remarks first, matching the index split in
  // GetRemarkLine.
  return File().LM7ItinRem().Count() + File().LM8InvRem().Count();
}

std::string TIURSelectiveFeedInfoAdapter::GetRemarkLine(int index) {
  // Indices below the itinerary count address LM7ItinRem, and the rest are shifted down into
  // LM8InvRem. For example, with 3 itinerary and 2 invoice remarks, index 4 reads invoice item 4 -
  // 3 = 1.
  const int itinerary = File().LM7ItinRem().Count();
  // The lists hold records of any IUR class; the remark records publish "Remark".
  if (index < itinerary) return PublishedText(File().LM7ItinRem().Items(index), "Remark");
  return PublishedText(File().LM8InvRem().Items(index - itinerary), "Remark");
}

// ---- AIR ----

TAMDSelectiveFeedInfoAdapter::TAMDSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

std::string TAMDSelectiveFeedInfoAdapter::GetBookingAgentSign() {
  // Both agent signs come from the servicing-carrier line, while both agencies come from the AIR
  // header's published office IDs.
  return File().ServicingCarrier().OrignalBookingAgentSine();
}

std::string TAMDSelectiveFeedInfoAdapter::GetBookingAgency() {
  return PublishedText(File().AIRHeader(), "BookingOfficeID");
}

std::string TAMDSelectiveFeedInfoAdapter::GetTicketingAgentSign() {
  return File().ServicingCarrier().TicketingAgentSine();
}

std::string TAMDSelectiveFeedInfoAdapter::GetTicketingAgency() {
  return PublishedText(File().AIRHeader(), "TicketingOfficeID");
}

int TAMDSelectiveFeedInfoAdapter::GetRemarkLineCount() { return File().RMRemarks().Count(); }

std::string TAMDSelectiveFeedInfoAdapter::GetRemarkLine(int index) {
  return PublishedText(File().RMRemarks().Items(index), "RemarkText");
}

// ---- Evolvi ----

TEvolviSelectiveFeedInfoAdapter::TEvolviSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

const readers::TEvolviImmediateDetailBase& TEvolviSelectiveFeedInfoAdapter::Current() const {
  // Every Evolvi getter calls this again, so a booking without a transaction raises from each of
  // them rather than once.
  const readers::TEvolviImmediateDetailBase* current = File().GetImmediateDetail();
  // Without a transaction there is nothing to answer from: the check fails,
  // and the file is neither offered nor acted on.
  if (current == nullptr) throw std::runtime_error("The Evolvi booking has no transaction");
  return *current;
}

std::string TEvolviSelectiveFeedInfoAdapter::GetCustomerNumber() {
  // The trimmed view is copied into an owned string before it is returned.
  return std::string(platform::TrimView(Current().Account().ExternalRef()));
}

std::string TEvolviSelectiveFeedInfoAdapter::GetBookingAgentSign() { return Current().BookingAgent().Ref(); }

std::string TEvolviSelectiveFeedInfoAdapter::GetBookingAgency() { return Current().BookingAgent().BranchExternalRef(); }

std::string TEvolviSelectiveFeedInfoAdapter::GetTicketingAgentSign() { return Current().TicketingAgent().Ref(); }

std::string TEvolviSelectiveFeedInfoAdapter::GetTicketingAgency() {
  return Current().TicketingAgent().BranchExternalRef();
}

// ---- Trainline ----

TTrainlineSelectiveFeedInfoAdapter::TTrainlineSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

std::string TTrainlineSelectiveFeedInfoAdapter::GetCustomerNumber() {
  // The account ID wins when it is non-empty; otherwise the corporate reference is answered, so a
  // booking with neither answers that empty reference.
  const readers::TTrainlineCorporateDetails& corporate = File().Transaction().RetailingInformation().CorporateDetails();
  std::string account = corporate.AccountDetails().AccountID();
  return account.empty() ? corporate.CorporateRefence() : account;
}

std::string TTrainlineSelectiveFeedInfoAdapter::GetBookingAgentSign() {
  return File().Transaction().BookingAgent().UserName();
}

std::string TTrainlineSelectiveFeedInfoAdapter::GetBookingAgency() {
  return File().Transaction().BookingAgent().BranchCode();
}

// The ticketing answers reuse the booking agent's, so a location's ticketing patterns are tested
// against the booking agent too.
std::string TTrainlineSelectiveFeedInfoAdapter::GetTicketingAgentSign() { return GetBookingAgentSign(); }

std::string TTrainlineSelectiveFeedInfoAdapter::GetTicketingAgency() { return GetBookingAgency(); }

// ---- BSI/PROTAS ----

TBSIProtasSelectiveFeedInfoAdapter::TBSIProtasSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBSISelectiveFeedInfoAdapter(stream, GetFileClass()) {}

// Only the customer number is overridden; every other answer keeps the empty defaults of
// TCRSFileSelectiveAdapter.
std::string TBSIProtasSelectiveFeedInfoAdapter::GetCustomerNumber() { return File().PROTAS().CustomerNumber(); }

// ---- registration ----

namespace {

// The factory lambda captures nothing and builds TAdapter over the given stream. Construction
// parses the file, so a parse failure raises out of the factory call itself.
template <class TAdapter>
TSelectiveAdapterFactory FactoryOf() {
  return [](platform::TStream& stream) -> std::unique_ptr<TSelectiveFeedInfoAdapter> {
    return std::make_unique<TAdapter>(stream);
  };
}

}  // namespace

// Each call overwrites the same table entries with fresh factories, so calling it twice leaves the
// same mapping. A later RegisterSelectiveAdapter for one of these types replaces its factory.
void RegisterSelectiveAdapters() {
  RegisterSelectiveAdapter({0, 6}, FactoryOf<TMIRSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({1}, FactoryOf<TIURSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({2}, FactoryOf<TAMDSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({4, 11}, FactoryOf<TEvolviSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({5}, FactoryOf<TBSIProtasSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({13}, FactoryOf<TTrainlineSelectiveFeedInfoAdapter>());
}

}  // namespace kestrin::datafeed
