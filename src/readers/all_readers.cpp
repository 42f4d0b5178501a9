#include "readers/all_readers.h"

#include "readers/air_objects.h"
#include "readers/bsi_objects.h"
#include "readers/evolvi_objects.h"
#include "readers/iur_file.h"
#include "readers/mir_objects.h"
#include "readers/rail_mir_objects.h"
#include "readers/trainline_objects.h"
#include "tbf/tbf_file.h"

namespace kestrin::readers {

void RegisterAllReaders() {
  RegisterAMDReader();
  RegisterBSIReader();
  RegisterEvolviReader();
  RegisterIURReader();
  RegisterMIRReader();
  RegisterNVMIRRailReader();
  RegisterTrainlineReader();
  tbf::RegisterTBFReader();
}

}  // namespace kestrin::readers
