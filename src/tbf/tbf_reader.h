#pragma once
// The registration of the TBF reader, declared apart from its classes so that
// a caller of it alone does not compile them.
namespace kestrin::tbf {

// Fills the TBF rows of the file factory and the extractor table; safe to
// call again.
void RegisterTBFReader();

}  // namespace kestrin::tbf
