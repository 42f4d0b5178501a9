#pragma once
// An IUR file that publishes one free-text decoder of each kind (the hotel
// decoder twice: with a name and without one), owned by its header: what
// the free-text tests and the free-text fuzz target decode into and write as
// TWPNR. Header only, so that the fuzz target builds it without the test
// libraries.
#include <array>

#include "readers/iur_file.h"
#include "readers/iur_freetext.h"

namespace kestrin::readers {

class TIURAllDecodersFile : public TIURFile {
  KESTRIN_PERSISTENT(TIURAllDecodersFile, TIURFile) {
    using C = TIURAllDecodersFile;
    p.Object("Stay", &C::stay_);
    p.Object("Room", &C::room_);
    p.Object("HHL", &C::hhl_);
    p.Object("HHLWithoutName", &C::hhlWithoutName_);
    p.Object("HHX", &C::hhx_);
    p.Object("HHT", &C::hht_);
    p.Object("HTL", &C::htl_);
    p.Object("TOR", &C::tor_);
    p.Object("CAR", &C::car_);
    p.Object("SEA", &C::sea_);
    p.Object("RAL", &C::ral_);
    p.Object("INS", &C::ins_);
    p.Object("OTH", &C::oth_);
    p.Object("MCO", &C::mco_);
    p.Object("LAN", &C::lan_);
  }

 public:
  TIURAllDecodersFile()
      : stay_(&IURHeader()),
        room_(&IURHeader()),
        hhl_(&IURHeader()),
        hhlWithoutName_(&IURHeader()),
        hhx_(&IURHeader()),
        hht_(&IURHeader()),
        htl_(&IURHeader()),
        tor_(&IURHeader()),
        car_(&IURHeader()),
        sea_(&IURHeader()),
        ral_(&IURHeader()),
        ins_(&IURHeader()),
        oth_(&IURHeader()),
        mco_(&IURHeader()),
        lan_(&IURHeader()) {}

  // Every decoder, in the order of the declaration.
  std::array<crs::TCRSExtended*, 15> Decoders() {
    return {&stay_, &room_, &hhl_, &hhlWithoutName_, &hhx_, &hht_, &htl_, &tor_, &car_, &sea_, &ral_, &ins_,
            &oth_,  &mco_,  &lan_};
  }

  TIURM3StayInfo& Stay() { return stay_; }
  TIURM3RoomInfo& Room() { return room_; }
  TIURM3HHLExtended& HHL() { return hhl_; }
  TIURM3HHLExtended& HHLWithoutName() { return hhlWithoutName_; }
  TIURM3HHXExtended& HHX() { return hhx_; }
  TIURM3HHTExtended& HHT() { return hht_; }
  TIURM3HTLExtended& HTL() { return htl_; }
  TIURM3TORExtended& TOR() { return tor_; }
  TIURM3CARExtended& CAR() { return car_; }
  TIURM3SEAExtended& SEA() { return sea_; }
  TIURM3RALExtended& RAL() { return ral_; }
  TIURM3INSExtended& INS() { return ins_; }
  TIURM3OTHExtended& OTH() { return oth_; }
  TIURM3MCOExtended& MCO() { return mco_; }
  TIURM3LANExtended& LAN() { return lan_; }

 private:
  TIURM3StayInfo stay_;
  TIURM3RoomInfo room_;
  TIURM3HHLExtended hhl_, hhlWithoutName_;
  TIURM3HHXExtended hhx_;
  TIURM3HHTExtended hht_;
  TIURM3HTLExtended htl_;
  TIURM3TORExtended tor_;
  TIURM3CARExtended car_;
  TIURM3SEAExtended sea_;
  TIURM3RALExtended ral_;
  TIURM3INSExtended ins_;
  TIURM3OTHExtended oth_;
  TIURM3MCOExtended mco_;
  TIURM3LANExtended lan_;
};

}  // namespace kestrin::readers
