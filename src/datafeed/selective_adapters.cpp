#include "datafeed/selective_adapters.h"

#include <stdexcept>

#include "crs/persistent.h"
#include "platform/ascii_text.h"

namespace kestrin::datafeed {

namespace {

const crs::TPropInfo& PublishedProperty(const crs::TPersistent& object, std::string_view name, crs::TPropKind kind) {
  const crs::TPropInfo* property = object.ClassInfo().FindProperty(name);
  if (property == nullptr || property->kind != kind) {
    throw std::logic_error(object.ClassName() + " publishes no " + (kind == crs::TPropKind::String ? "text" : "list") +
                           " " + std::string(name));
  }
  return *property;
}

// The remark text of each list item, by its published name.
std::string ItemText(const crs::TPersistentList* list, int index, std::string_view name) {
  if (list == nullptr) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return PublishedText(list->ItemAt(index), name);
}

int ItemCount(const crs::TPersistentList* list) { return list == nullptr ? 0 : list->Count(); }

}  // namespace

std::string PublishedText(const crs::TPersistent& object, std::string_view name) {
  return PublishedProperty(object, name, crs::TPropKind::String).GetString(object);
}

const crs::TPersistentList* PublishedList(const crs::TPersistent& object, std::string_view name) {
  const crs::TPropInfo& property = PublishedProperty(object, name, crs::TPropKind::Object);
  // Reading a list property changes nothing; the accessor is only not const.
  const crs::TObjectRef held = property.GetObject(const_cast<crs::TPersistent&>(object));
  if (held.object != nullptr || held.strings != nullptr || held.integers != nullptr) {
    throw std::logic_error(object.ClassName() + " publishes no list " + std::string(name));
  }
  return held.list;
}

std::string KnownCustomerNumber(std::string text) {
  if (platform::TrimView(text).empty()) text.clear();
  return text;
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

int TMIRSelectiveFeedInfoAdapter::GetRemarkLineCount() { return ItemCount(PublishedList(File(), "TicketRemarks")); }

std::string TMIRSelectiveFeedInfoAdapter::GetRemarkLine(int index) {
  return ItemText(PublishedList(File(), "TicketRemarks"), index, "Remarks");
}

// ---- IUR ----

TIURSelectiveFeedInfoAdapter::TIURSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

const readers::TIURM0ControlData* TIURSelectiveFeedInfoAdapter::BookingControl() const {
  return dynamic_cast<const readers::TIURM0ControlData*>(File().CtrlData());
}

std::string TIURSelectiveFeedInfoAdapter::GetCustomerNumber() {
  const readers::TIURM0ControlDataBase* control = File().CtrlData();
  return control == nullptr ? std::string() : KnownCustomerNumber(control->CustomerNum());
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
  return File().LM7ItinRem().Count() + File().LM8InvRem().Count();
}

std::string TIURSelectiveFeedInfoAdapter::GetRemarkLine(int index) {
  const int itinerary = File().LM7ItinRem().Count();
  if (index < itinerary) return ItemText(&File().LM7ItinRem(), index, "Remark");
  return ItemText(&File().LM8InvRem(), index - itinerary, "Remark");
}

// ---- AIR ----

TAMDSelectiveFeedInfoAdapter::TAMDSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

std::string TAMDSelectiveFeedInfoAdapter::GetBookingAgentSign() {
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

std::string TEvolviSelectiveFeedInfoAdapter::GetCustomerNumber() {
  const readers::TEvolviImmediateDetailBase* current = Current();
  return current == nullptr ? std::string() : std::string(platform::TrimView(current->Account().ExternalRef()));
}

std::string TEvolviSelectiveFeedInfoAdapter::GetBookingAgentSign() {
  const readers::TEvolviImmediateDetailBase* current = Current();
  return current == nullptr ? std::string() : current->BookingAgent().Ref();
}

std::string TEvolviSelectiveFeedInfoAdapter::GetBookingAgency() {
  const readers::TEvolviImmediateDetailBase* current = Current();
  return current == nullptr ? std::string() : current->BookingAgent().BranchExternalRef();
}

std::string TEvolviSelectiveFeedInfoAdapter::GetTicketingAgentSign() {
  const readers::TEvolviImmediateDetailBase* current = Current();
  return current == nullptr ? std::string() : current->TicketingAgent().Ref();
}

std::string TEvolviSelectiveFeedInfoAdapter::GetTicketingAgency() {
  const readers::TEvolviImmediateDetailBase* current = Current();
  return current == nullptr ? std::string() : current->TicketingAgent().BranchExternalRef();
}

// ---- Trainline ----

TTrainlineSelectiveFeedInfoAdapter::TTrainlineSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBookingSelectiveAdapter(stream, GetFileClass()) {}

std::string TTrainlineSelectiveFeedInfoAdapter::GetCustomerNumber() {
  const readers::TTrainlineCorporateDetails& corporate = File().Transaction().RetailingInformation().CorporateDetails();
  std::string account = KnownCustomerNumber(corporate.AccountDetails().AccountID());
  return account.empty() ? KnownCustomerNumber(corporate.CorporateRefence()) : account;
}

std::string TTrainlineSelectiveFeedInfoAdapter::GetBookingAgentSign() {
  return File().Transaction().BookingAgent().UserName();
}

std::string TTrainlineSelectiveFeedInfoAdapter::GetBookingAgency() {
  return File().Transaction().BookingAgent().BranchCode();
}

std::string TTrainlineSelectiveFeedInfoAdapter::GetTicketingAgentSign() { return GetBookingAgentSign(); }

std::string TTrainlineSelectiveFeedInfoAdapter::GetTicketingAgency() { return GetBookingAgency(); }

// ---- BSI/PROTAS ----

TBSIProtasSelectiveFeedInfoAdapter::TBSIProtasSelectiveFeedInfoAdapter(platform::TStream& stream)
    : TBSISelectiveFeedInfoAdapter(stream, GetFileClass()) {}

std::string TBSIProtasSelectiveFeedInfoAdapter::GetCustomerNumber() {
  return KnownCustomerNumber(File().PROTAS().CustomerNumber());
}

// ---- registration ----

namespace {

template <class TAdapter>
TSelectiveAdapterFactory FactoryOf() {
  return [](platform::TStream& stream) -> std::unique_ptr<TSelectiveFeedInfoAdapter> {
    return std::make_unique<TAdapter>(stream);
  };
}

}  // namespace

void RegisterSelectiveAdapters() {
  RegisterSelectiveAdapter({0, 6}, FactoryOf<TMIRSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({1}, FactoryOf<TIURSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({2}, FactoryOf<TAMDSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({4, 11}, FactoryOf<TEvolviSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({5}, FactoryOf<TBSIProtasSelectiveFeedInfoAdapter>());
  RegisterSelectiveAdapter({13}, FactoryOf<TTrainlineSelectiveFeedInfoAdapter>());
}

}  // namespace kestrin::datafeed
