#include "readers/iur_itinerary.h"

#include <string>

#include "readers/iur_file.h"
#include "text/text_routines.h"

namespace kestrin::readers {

TIURM3Kind ClassifyIURM3ProductCode(std::string_view code) {
  if (code == "AIR") return TIURM3Kind::Air;
  if (code == "HHL" || code == "TTO") return TIURM3Kind::HHL;
  if (code == "HHX") return TIURM3Kind::HHX;
  if (code == "TUR") return TIURM3Kind::Tour;
  return TIURM3Kind::Other;
}

// ---- air ----

int32_t TIURArrivalDateAdjuster::Offset() const {
  if (value_.empty()) return 0;
  switch (value_.front()) {
    case '1': return 1;
    case '2': return 2;
    case '3': return 3;
    case '4': return -1;
    case '5': return -2;
    default: return 0;
  }
}

template <class T>
void TIURM3ItinDataAIR::LoadLineItems(TIURItemList<T>& list) {
  // A line read at the end of the text is empty, so the end stops the run too.
  for (std::string line = File().ReadLine(); !common::Trim(line).empty(); line = File().ReadLine()) {
    auto item = std::make_unique<T>();
    crs::LoadFixedText(line, *item);
    list.Add(std::move(item));
  }
}

void TIURM3ItinDataAIR::LoadData() {
  TIURM3ItinDataBase::LoadData();
  // The counters of seats and meals are kept as read: the blank lines end the runs.
  LoadLineItems(preReservedSeat_);
  LoadLineItems(specialMealRequest_);
  // The change-of-gauge blocks follow one another on one line.
  for (int32_t i = 0; i < cogCounter_; ++i) {
    auto cog = std::make_unique<TIURCOGInfo>();
    crs::LoadFixedLayout(File(), *cog);
    cogInfo_.Add(std::move(cog));
  }
  File().SkipLine();
}

bool IURM3HoldsDecoderOfProduct(std::string_view className) {
  const crs::TClassInfo* info = crs::TClassInfo::FindDeclared(className);
  return info != nullptr && (info->InheritsFrom(TIURM3ItinDataHHBase::StaticClassInfo()) ||
                             info->InheritsFrom(TIURM3ItinDataOther::StaticClassInfo()));
}

namespace {

// The product code a TWPNR document gives for the itinerary record of section
// being read back; nullopt outside such a read or when it gives none.
std::optional<std::string> ProductCodeHint(crs::TCRSBasicSection& section) {
  auto* file = dynamic_cast<TIURFile*>(&section.File());
  return file != nullptr ? file->TakeM3ProductCodeHint() : std::nullopt;
}

}  // namespace

// ---- hotels ----

TIURM3ItinDataHHBase::TIURM3ItinDataHHBase(crs::TCRSFile& file, std::string label)
    : TIURM3ItinDataBase(file, std::move(label)),
      stayInfo_(std::make_unique<TIURM3StayInfo>(this)),
      roomInfo_(std::make_unique<TIURM3RoomInfo>(this)) {}

TIURM3ItinDataHHBase::~TIURM3ItinDataHHBase() = default;

void TIURM3ItinDataHHBase::ExtractExtended() {
  if (extendedData_ != nullptr) extendedData_->Extract();
}

void TIURM3ItinDataHHBase::SetExtendedText(const std::string& text) {
  extendedData_ = CreateExtended(SecProductCode());
  extendedData_->SetUnformatted(text);
  ExtractExtended();
}

bool TIURM3ItinDataHHBase::PrepareXMLLoad(const crs::TTWPNRElement& element) {
  const bool answer = TIURM3ItinDataBase::PrepareXMLLoad(element);
  const std::optional<std::string> code = ProductCodeHint(*this);
  if (answer && code) extendedData_ = CreateExtended(*code);
  return answer && extendedData_ != nullptr;
}

std::unique_ptr<TIURExtended> TIURM3ItinDataHHL::CreateExtended(const std::string& code) {
  if (code == "HHL") return CreateHHLExtended();
  return std::make_unique<TIURM3TTOExtended>(this);
}

std::unique_ptr<TIURM3HHLExtended> TIURM3ItinDataHHL::CreateHHLExtended() {
  return std::make_unique<TIURM3HHLExtended>(this);
}

std::unique_ptr<TIURExtended> TIURM3ItinDataHHX::CreateExtended(const std::string&) {
  return std::make_unique<TIURM3HHXExtended>(this);
}

void TIURM3ItinDataHHX::AfterExtract() {
  const auto* hhx = dynamic_cast<const TIURM3HHXExtended*>(ExtendedData());
  if (hhx == nullptr) return;
  SetDepartInDate(hhx->ReservationCommencement());
  SetConfirmationNum(hhx->ConfirmationNum());
  // Without a blank in the conclusion the stay decoder logs that it cannot
  // read the nights, keeping those read from the record.
  StayInfo().SetUnformatted("-OUT" + hhx->ReservationConclusion());
  StayInfo().Extract();
  SetPropertyCode(hhx->SourcePropertyCode());
  SetTourHotelName(hhx->SabreHotelPropertyName());
}

// ---- tours ----

TIURM3ItinDataTUR::TIURM3ItinDataTUR(crs::TCRSFile& file, std::string label)
    : TIURM3ItinDataBase(file, std::move(label)), tourData_(std::make_unique<TIURM3TURExtended>(this)) {}

TIURM3ItinDataTUR::~TIURM3ItinDataTUR() = default;

// ---- other products ----

TIURM3ItinDataOther::~TIURM3ItinDataOther() = default;

namespace {

using TOtherDecoderFactory = std::unique_ptr<TIURExtended> (*)(TIURM3ItinDataOther& segment);

template <class T>
std::unique_ptr<TIURExtended> MakeDecoder(TIURM3ItinDataOther& segment) {
  return std::make_unique<T>(&segment);
}

// The decoder of each product code of an other-product segment.
const struct {
  std::string_view code;
  TOtherDecoderFactory create;
} kOtherDecoders[] = {
    {"TOR", MakeDecoder<TIURM3TORExtended>},
    {"HHT", [](TIURM3ItinDataOther& s) -> std::unique_ptr<TIURExtended> { return s.CreateHHTExtended(); }},
    {"HTL", MakeDecoder<TIURM3HTLExtended>},
    {"CAR", MakeDecoder<TIURM3CARExtended>},
    {"SEA", MakeDecoder<TIURM3SEAExtended>},
    {"BUS", MakeDecoder<TIURM3BUSExtended>},
    {"RAL", MakeDecoder<TIURM3RALExtended>},
    {"INS", MakeDecoder<TIURM3INSExtended>},
    {"ATX", MakeDecoder<TIURM3ATXExtended>},
    {"OTH", MakeDecoder<TIURM3OTHExtended>},
    {"MCO", MakeDecoder<TIURM3MCOExtended>},
    {"PTA", MakeDecoder<TIURM3PTAExtended>},
    {"LAN", MakeDecoder<TIURM3LANExtended>},
};

}  // namespace

std::unique_ptr<TIURExtended> TIURM3ItinDataOther::CreateExtended(const std::string& code) {
  for (const auto& row : kOtherDecoders)
    if (row.code == code) return row.create(*this);
  return std::make_unique<TIURExtendedGeneric>(this);
}

std::unique_ptr<TIURM3HHTExtended> TIURM3ItinDataOther::CreateHHTExtended() {
  return std::make_unique<TIURM3HHTExtended>(this);
}

void TIURM3ItinDataOther::SetExtendedText(const std::string& text) {
  extendedData_ = CreateExtended(SecProductCode());
  extendedData_->SetUnformatted(text);
  extendedData_->Extract();
}

bool TIURM3ItinDataOther::PrepareXMLLoad(const crs::TTWPNRElement& element) {
  const bool answer = TIURM3ItinDataBase::PrepareXMLLoad(element);
  const std::optional<std::string> code = ProductCodeHint(*this);
  if (answer && code) extendedData_ = CreateExtended(*code);
  return answer;
}

}  // namespace kestrin::readers
