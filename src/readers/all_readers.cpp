/*
 * Calls each reader's registration function once, in a fixed order, so a single start-up call
 * registers all eight readers.
 */
#include "readers/all_readers.h"

#include "readers/reader_registration.h"
#include "tbf/tbf_reader.h"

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
