// Compiled by the build checks only, never linked: each KESTRIN_USE_* way of
// using a section class must fail to build while the class lacks its own
// declaration, and build with it (KESTRIN_WITH_DECLARATION).
#include <memory>
#include <string>

#include "crs/crs_file.h"
#include "crs/file_factory.h"

namespace kestrin::crs {

// The section gets its own KESTRIN_PERSISTENT block only when KESTRIN_WITH_DECLARATION is defined;
// that block maps "Code" to code_.
class TUndeclaredSection : public TCRSSection {
#ifdef KESTRIN_WITH_DECLARATION
  KESTRIN_PERSISTENT(TUndeclaredSection, TCRSSection) { p.String("Code", &TUndeclaredSection::code_); }
#endif

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override {}
  std::string code_;
};

class TUsingFile : public TCRSFile {
  // TUsingFile's own declaration is unconditional, so any build failure points at
  // TUndeclaredSection.
  KESTRIN_PERSISTENT(TUsingFile, TCRSFile) {
#ifdef KESTRIN_USE_OBJECT
    p.Object("Single", &TUsingFile::single_);
#endif
  }

 public:
  using TCRSFile::TCRSFile;
  // Fixed answers make the file class concrete enough to use.
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return {}; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  void LoadData() override {
#ifdef KESTRIN_USE_LOAD_SECTION
    // LoadSection takes ownership of a new section that refers back to this file.
    LoadSection(std::make_unique<TUndeclaredSection>(*this, "X"), plain_, "");
#endif
  }
  void RegisterSections() override {
#ifdef KESTRIN_USE_REGISTER
    RegisterSectionClass<TUndeclaredSection>();
#endif
  }

#ifdef KESTRIN_USE_LIST
  TCRSTypedSectionList<TUndeclaredSection> list_;
#endif
  TCRSSectionList plain_;
  std::unique_ptr<TUndeclaredSection> single_;
};

#ifdef KESTRIN_USE_READER
// This file class lacks its own declaration unless KESTRIN_WITH_DECLARATION is set, like the
// section above.
class TUndeclaredFile : public TUsingFile {
#ifdef KESTRIN_WITH_DECLARATION
  KESTRIN_PERSISTENT(TUndeclaredFile, TUsingFile) {}
#endif
 public:
  using TUsingFile::TUsingFile;
};
// Reader description handed to the factory: the file class, no extractor, and the CRS types it
// handles.
struct TReaderOfUndeclaredFile {
  using TFile = TUndeclaredFile;
  using TExtractor = void;
  static constexpr TCRSType kFileTypes[] = {crsAMD};
  static constexpr TCRSType kExtractorTypes[] = {crsAMD};
};
// Registering the reader is the use that must fail for the undeclared file.
inline void RegisterIt() { TCrsFileFactory::RegisterReader<TReaderOfUndeclaredFile>(); }
#endif

}  // namespace kestrin::crs
