#pragma once
// IUR remark and the other trailing records: itinerary, invoice and
// interface remarks (M7, M8, M9), the segment remark ME and the passenger
// e-mail address MF. Each record is read from just after its two-character
// identifier; each class lays out its fields in its declaration.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_file.h"
#include "crs/layout_loaders.h"
#include "readers/iur_records.h"

namespace kestrin::readers {

// A numbered remark: the item number, then the rest of the line.
class TIURRemarkBase : public TIURIndexed {
  KESTRIN_PERSISTENT(TIURRemarkBase, TIURIndexed) { p.String("Remark", &TIURRemarkBase::remark_).Rest().KeepBlanks(); }

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& Remark() const { return remark_; }

 private:
  std::string remark_;
};

// An itinerary remark (label "M7").
class TIURM7ItinRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM7ItinRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An invoice remark (label "M8").
class TIURM8InvRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM8InvRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An interface remark (label "M9").
class TIURM9IntRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM9IntRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// A remark of one itinerary segment (label "ME"): the M3 item number it
// belongs to, then the rest of the line.
class TIURMESegRem : public crs::TCRSSection {
  KESTRIN_PERSISTENT(TIURMESegRem, crs::TCRSSection) {
    p.Integer("M3ItemNum", &TIURMESegRem::m3ItemNum_).Fixed(2);
    p.String("ItineraryRemarks", &TIURMESegRem::itineraryRemarks_).Rest().KeepBlanks();
  }

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }
  int32_t M3ItemNum() const { return m3ItemNum_; }
  const std::string& ItineraryRemarks() const { return itineraryRemarks_; }

 private:
  int32_t m3ItemNum_ = 0;
  std::string itineraryRemarks_;
};

// A passenger's e-mail address (label "MF"), written without its '#'
// characters. No record fills the delivery address.
class TIURMFPassengerEmailDeliveryAddress : public TIURIndexed {
  KESTRIN_PERSISTENT(TIURMFPassengerEmailDeliveryAddress, TIURIndexed) {
    using C = TIURMFPassengerEmailDeliveryAddress;
    p.String("EmailAddress", &C::emailAddress_).Rest().Convert(WithoutHashes);
    p.Object("DeliveryAddress", &C::deliveryAddress_);
  }

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& EmailAddress() const { return emailAddress_; }
  const std::vector<std::string>& DeliveryAddress() const { return deliveryAddress_; }

 private:
  // The text without '#', trimmed.
  static std::string WithoutHashes(crs::TCRSFile& file, const TIURMFPassengerEmailDeliveryAddress& record,
                                   std::string_view text);

  std::string emailAddress_;
  std::vector<std::string> deliveryAddress_;
};

}  // namespace kestrin::readers
