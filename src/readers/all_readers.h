#pragma once
// Every booking-file reader of the service, put into the file factory's and
// the extractor table's rows in one call at start-up. A new reader adds its
// own registration to RegisterAllReaders.
namespace kestrin::readers {

// Registers every reader; safe to call again.
void RegisterAllReaders();

}  // namespace kestrin::readers
