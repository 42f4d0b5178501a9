#pragma once
// The reader tables keyed by booking-format type: which reader class reads a
// type and which PNR attribute extractor scans it. The rows name the classes;
// each reader fills its slots by registering its classes under those names at
// start-up, and a row whose class is not registered answers like a type
// without reader.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "crs/crs_file.h"
#include "crs/crs_type.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/date_time.h"

namespace kestrin::crs {

// A booking-format type that has no reader (or no extractor) here.
class ECRSInvalidTypeConversion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes a new, empty reader object with the given log callback.
using TCRSFileClass = std::unique_ptr<TCRSFile> (*)(TCRSLogEvent onLog);
// Called after a file is constructed and before it is loaded.
using TCRSFileCreatedEvent = std::function<void(TCRSFile& file)>;

// Makes a new extractor; extractors that need "now" read it from clock.
using TCRSExtractorClass = std::unique_ptr<TCRSPNRAttributeExtractor> (*)(const platform::Clock& clock);

class TCrsFileFactory {
 public:
  // Constructs a reader with onLog, calls onCreated (when given), loads it
  // from stream and returns it. A load failure frees the file and passes on;
  // a stream too short for any booking raises ECRSFileFormat saying so.
  static std::unique_ptr<TCRSFile> CreateCRSFile(TCRSFileClass fileClass, platform::TStream& stream,
                                                 TCRSLogEvent onLog = {}, const TCRSFileCreatedEvent& onCreated = {});

  // Fills the rows of a reader from its declaration R (see RegisterReader
  // below); safe to call again.
  template <class R>
  static void RegisterReader();

  // Fills every reader row that names className; raises std::invalid_argument
  // for a name no row holds.
  static void RegisterFileClass(std::string_view className, TCRSFileClass create);
  // Fills every extractor row that names className; raises std::invalid_argument
  // for a name no row holds.
  static void RegisterExtractorClass(std::string_view className, TCRSExtractorClass create);

  // The extractor class name of a type's row; "" when the type has none.
  static std::string_view ExtractorClassName(TCRSType type);
  // A new extractor for type; null when the type has none by design (crsNone,
  // crsMetaIUR, crsApollo, crsBackOffice). Raises ECRSInvalidTypeConversion
  // when the row's extractor is not registered.
  static std::unique_ptr<TCRSPNRAttributeExtractor> CreateExtractor(
      TCRSType type, const platform::Clock& clock = platform::SystemClock::Instance());

 private:
  // Fills the reader slot of type; raises std::logic_error when the type's
  // row names another class than declaredName.
  static void RegisterFileType(TCRSType type, std::string_view declaredName, TCRSFileClass create);
  static void RegisterExtractorType(TCRSType type, TCRSExtractorClass create);
};

// The declaration of a reader, one struct per reader:
//
//   struct TBSIReader {
//     using TFile = TBSIProtasFile;                       // the file class
//     using TExtractor = TBSIPNRAttributeExtractor;       // its extractor
//     static constexpr TCRSType kFileTypes[] = {crsBSIProtas};       // types it reads
//     static constexpr TCRSType kExtractorTypes[] = {crsBSIProtas};  // types it scans
//   };
//   TCrsFileFactory::RegisterReader<TBSIReader>();
//
// The file class must carry its own declaration (its name is checked
// against the type's row); a reader without an extractor sets TExtractor to
// void, one without a file class TFile to void.
template <class R>
void TCrsFileFactory::RegisterReader() {
  using File = typename R::TFile;
  using Extractor = typename R::TExtractor;
  if constexpr (!std::is_void_v<File>) {
    static_assert(std::is_base_of_v<TCRSFile, File> && !std::is_abstract_v<File>,
                  "a reader's file class is a concrete TCRSFile");
    RequireOwnDeclaration<File>();
    constexpr TCRSFileClass create = [](TCRSLogEvent onLog) -> std::unique_ptr<TCRSFile> {
      return std::make_unique<File>(std::move(onLog));
    };
    for (TCRSType type : R::kFileTypes) RegisterFileType(type, File::StaticClassInfo().Name(), create);
  }
  if constexpr (!std::is_void_v<Extractor>) {
    static_assert(std::is_base_of_v<TCRSPNRAttributeExtractor, Extractor>,
                  "a reader's extractor derives from TCRSPNRAttributeExtractor");
    constexpr TCRSExtractorClass create =
        [](const platform::Clock& clock) -> std::unique_ptr<TCRSPNRAttributeExtractor> {
      if constexpr (std::is_constructible_v<Extractor, const platform::Clock&>)
        return std::make_unique<Extractor>(clock);
      else return std::make_unique<Extractor>();
    };
    for (TCRSType type : R::kExtractorTypes) RegisterExtractorType(type, create);
  }
}

// The reader factory of the pipeline: reader class by type or by content.
class TCrsFileFactoryEx : public TCrsFileFactory {
 public:
  // The reader class name of a type's row; "" when the type has none.
  static std::string_view FileClassName(TCRSType type);
  // The reader class of type; raises ECRSInvalidTypeConversion "Cannot find
  // filetype for CRS File type %d" when the type has no reader (or its reader
  // is not registered).
  static TCRSFileClass GetFileClass(TCRSType type);
  // The reader class of the type detected from the stream's content (a TWPNR
  // document by its header).
  static TCRSFileClass GetFileClassOf(platform::TStream& stream);
  // The reader of type (detected from content for crsNone), created with
  // onLog and loaded from stream; failures pass to the caller. A type
  // without reader raises ECRSInvalidTypeConversion saying what the file
  // holds. fileName, when given, names the file in the messages of a failed
  // load; the booking answered keeps an empty FileName.
  static std::unique_ptr<TCRSFile> CreateFile(platform::TStream& stream, TCRSType type, TCRSLogEvent onLog = {},
                                              const std::string& fileName = {});
};

}  // namespace kestrin::crs
