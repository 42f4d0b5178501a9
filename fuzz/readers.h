#pragma once
// Every booking-file reader there is, registered with the file factory; a
// new reader adds its registration and type here (and its own target, see
// docs/fuzzing.md).
#include "crs/crs_type.h"
#include "readers/air_objects.h"
#include "readers/bsi_objects.h"
#include "readers/evolvi_objects.h"
#include "readers/iur_file.h"
#include "readers/trainline_objects.h"

namespace kestrin::fuzz {

inline constexpr crs::TCRSType kReaderTypes[] = {crs::crsBSIProtas, crs::crsAMD,      crs::crsIUR,      crs::crsEvolvi,
                                                 crs::crsEvolvi4,   crs::crsEvolvi23, crs::crsTrainline};

inline void RegisterReaders() {
  static const bool once = [] {
    readers::RegisterBSIReader();
    readers::RegisterAMDReader();
    readers::RegisterIURReader();
    readers::RegisterEvolviReader();
    readers::RegisterTrainlineReader();
    return true;
  }();
  (void)once;
}

}  // namespace kestrin::fuzz
