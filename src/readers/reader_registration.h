#pragma once
// The registration of each booking-file reader: each fills its format's rows
// of the file factory and of the extractor table, and is safe to call again.
// Declared apart from the readers' classes so that a caller of these alone
// (the start-up's RegisterAllReaders) does not compile the classes.
namespace kestrin::readers {

void RegisterAMDReader();
void RegisterBSIReader();
// All three Evolvi generations.
void RegisterEvolviReader();
void RegisterIURReader();
void RegisterMIRReader();
// The rail MIR row of the extractor table (rail MIR is read for its PNR
// attributes only).
void RegisterNVMIRRailReader();
void RegisterTrainlineReader();

}  // namespace kestrin::readers
