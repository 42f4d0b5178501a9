#include "crs/file_factory.h"

#include <array>
#include <mutex>
#include <string>

namespace kestrin::crs {
namespace {

struct ReaderRow {
  TCRSType type;
  std::string_view fileClass;       // "" = no reader for this type
  std::string_view extractorClass;  // "" = no extractor for this type
};

// One row per type, in ordinal order.
constexpr std::array<ReaderRow, kCRSTypeCount> kReaderRows{{
    {crsNone, "", ""},
    {crsMIR, "TMIRFile", "TMIRPNRAttributeExtractor"},
    {crsIUR, "TIURFile", "TIURPNRAttributeExtractor"},
    {crsAMD, "TAMDFile", "TAMDPNRAttributeExtractor"},
    {crsMetaIUR, "", ""},
    {crsEvolvi, "TEvolviFile", "TEvolviPNRAttributeExtractor"},
    {crsBSIProtas, "TBSIProtasFile", "TBSIPNRAttributeExtractor"},
    {crsNVMIR, "", "TMIRPNRAttributeExtractor"},
    {crsNVMIRRail, "", "TNVMIRRailPNRAttributeExtractor"},
    {crsApollo, "", ""},
    {crsBackOffice, "", ""},
    {crsEvolvi4, "TEvolvi4File", "TEvolvi4PNRAttributeExtractor"},
    {crsTrainline, "TTrainlineFile", "TTrainlinePNRAttributeExtractor"},
    {crsTBF, "TTBFFile", "TTBFPNRAttributeExtractor"},
    {crsEvolvi23, "TEvolvi23File", "TEvolvi4PNRAttributeExtractor"},
}};

// The registered classes, one slot per row; written at start-up, read by the
// worker threads.
struct Slots {
  std::mutex mutex;
  std::array<TCRSFileClass, kCRSTypeCount> files{};
  std::array<TCRSExtractorClass, kCRSTypeCount> extractors{};
};

Slots& TheSlots() {
  static Slots slots;
  return slots;
}

const ReaderRow& RowOf(TCRSType type) {
  static constexpr ReaderRow kNoRow{crsNone, "", ""};
  return type < kCRSTypeCount ? kReaderRows[type] : kNoRow;
}

// The length of "<TWPNR", which a TWPNR document begins with.
constexpr std::size_t kTWPNRMarkSize = 6;

// True when stream holds a TWPNR document (a stream too short to tell holds
// no booking at all, which CreateCRSFile says).
bool HoldsTWPNR(platform::TStream& stream) {
  return stream.Size() >= static_cast<int64_t>(kTWPNRMarkSize) && TCRSFileTypeDeterminer::IsTWPNRStream(stream, true);
}

// The format a TWPNR document's header names; crsNone for none, also for a
// header cut short (the load tells what is wrong with that).
TCRSType NamedFormat(platform::TStream& stream) {
  TCRSType named = crsNone;
  try {
    named = TCRSFileTypeDeterminer::DetermineCRSType(stream, true);
  } catch (const platform::EReadError&) {
    named = crsNone;
  }
  stream.SetPosition(0);
  return named;
}

// The format that content detection finds in stream, a TWPNR document's
// header aside.
TCRSType ContentFormat(platform::TStream& stream) {
  const TCRSType type = TCRSFileTypeDeterminer().Determine(stream, true);
  stream.SetPosition(0);
  return type;
}

[[noreturn]] void RefuseUnnamedFormat() {
  throw ECRSNoBooking(
      "The TWPNR document names no booking format that a reader reads (its \"type\" is missing or unknown)");
}

// Refuses a TWPNR document that is not a booking of the format file reads:
// its reader would find none of its own data there and load as an empty
// booking.
void CheckTWPNRFormat(platform::TStream& stream, const TCRSFile& file) {
  const TCRSType named = NamedFormat(stream);
  if (named == crsNone) RefuseUnnamedFormat();
  if (ReaderTypeOf(named) != ReaderTypeOf(file.GetCRSType()))
    throw ECRSNoBooking("The file is a TWPNR document of " + CRSTypeNames(named) + " bookings, which the " +
                        file.GetCRSTypeStr() + " reader does not read");
}

}  // namespace

std::unique_ptr<TCRSFile> TCrsFileFactory::CreateCRSFile(TCRSFileClass fileClass, platform::TStream& stream,
                                                         TCRSLogEvent onLog, const TCRSFileCreatedEvent& onCreated) {
  std::unique_ptr<TCRSFile> file = fileClass(std::move(onLog));
  if (onCreated) onCreated(*file);
  // Too short to tell whether it is a TWPNR document, so too short for any
  // booking: the load would fail for that alone.
  if (stream.Size() < static_cast<int64_t>(kTWPNRMarkSize))
    throw ECRSFileFormat("Invalid CRS File Format - \"" + file->FileName() + "\": the file " + DescribeContent(stream));
  const bool twpnr = HoldsTWPNR(stream);
  if (twpnr) {
    CheckTWPNRFormat(stream, *file);
    // Every class the document may name is declared before it is read: a
    // reader may look one up by name ahead of its element.
    file->SectionRegistry();
  }
  file->LoadFromStream(stream);
  // A booking is only what its reader filled: from a TWPNR document, the
  // reader's own elements (the text and XML loads check theirs themselves).
  if (twpnr && file->SectionsRead() == 0)
    throw ECRSNoBooking("No " + file->GetCRSTypeStr() +
                        " booking was read from the TWPNR document: it holds none of the reader's elements");
  return file;
}

void TCrsFileFactory::RegisterFileClass(std::string_view className, TCRSFileClass create) {
  Slots& slots = TheSlots();
  std::lock_guard lock(slots.mutex);
  bool found = false;
  for (const auto& row : kReaderRows) {
    if (!className.empty() && row.fileClass == className) {
      slots.files[row.type] = create;
      found = true;
    }
  }
  if (!found) throw std::invalid_argument("No booking-format type uses the reader class " + std::string(className));
}

void TCrsFileFactory::RegisterFileType(TCRSType type, std::string_view declaredName, TCRSFileClass create) {
  if (type >= kCRSTypeCount || kReaderRows[type].fileClass != declaredName)
    throw std::logic_error("The reader " + std::string(declaredName) + " does not read CRS File type " +
                           std::to_string(static_cast<int>(type)));
  Slots& slots = TheSlots();
  std::lock_guard lock(slots.mutex);
  slots.files[type] = create;
}

void TCrsFileFactory::RegisterExtractorType(TCRSType type, TCRSExtractorClass create) {
  if (type >= kCRSTypeCount || kReaderRows[type].extractorClass.empty())
    throw std::logic_error("CRS File type " + std::to_string(static_cast<int>(type)) + " has no extractor");
  Slots& slots = TheSlots();
  std::lock_guard lock(slots.mutex);
  slots.extractors[type] = create;
}

void TCrsFileFactory::RegisterExtractorClass(std::string_view className, TCRSExtractorClass create) {
  Slots& slots = TheSlots();
  std::lock_guard lock(slots.mutex);
  bool found = false;
  for (const auto& row : kReaderRows) {
    if (!className.empty() && row.extractorClass == className) {
      slots.extractors[row.type] = create;
      found = true;
    }
  }
  if (!found) throw std::invalid_argument("No booking-format type uses the extractor class " + std::string(className));
}

std::string_view TCrsFileFactory::ExtractorClassName(TCRSType type) { return RowOf(type).extractorClass; }

std::unique_ptr<TCRSPNRAttributeExtractor> TCrsFileFactory::CreateExtractor(TCRSType type,
                                                                            const platform::Clock& clock) {
  const ReaderRow& row = RowOf(type);
  if (row.extractorClass.empty()) return nullptr;
  TCRSExtractorClass create;
  {
    Slots& slots = TheSlots();
    std::lock_guard lock(slots.mutex);
    create = slots.extractors[row.type];
  }
  if (!create)
    throw ECRSInvalidTypeConversion("Cannot find PNR attribute extractor for CRS File type " +
                                    std::to_string(static_cast<int>(type)) + " (" + std::string(row.extractorClass) +
                                    " is not available)");
  return create(clock);
}

std::string_view TCrsFileFactoryEx::FileClassName(TCRSType type) { return RowOf(type).fileClass; }

TCRSFileClass TCrsFileFactoryEx::GetFileClass(TCRSType type) {
  TCRSFileClass create = nullptr;
  if (type < kCRSTypeCount) {
    Slots& slots = TheSlots();
    std::lock_guard lock(slots.mutex);
    create = slots.files[type];
  }
  // A reader that is not there yet answers like a type without reader.
  if (!create)
    throw ECRSInvalidTypeConversion("Cannot find filetype for CRS File type " + std::to_string(static_cast<int>(type)));
  return create;
}

TCRSFileClass TCrsFileFactoryEx::GetFileClassOf(platform::TStream& stream) {
  return GetFileClass(ReaderTypeOf(TCRSFileTypeDeterminer::DetermineCRSType(stream, true)));
}

std::unique_ptr<TCRSFile> TCrsFileFactoryEx::CreateFile(platform::TStream& stream, TCRSType type, TCRSLogEvent onLog,
                                                        const std::string& fileName) {
  TCRSFileClass fileClass = nullptr;
  try {
    fileClass = type != crsNone ? GetFileClass(type) : GetFileClassOf(stream);
  } catch (const ECRSInvalidTypeConversion& e) {
    // Which bookings those are, as the type's number alone does not say, and
    // what the file holds when it is not one of them.
    const bool twpnr = HoldsTWPNR(stream);
    const TCRSType content = ReaderTypeOf(twpnr ? NamedFormat(stream) : ContentFormat(stream));
    const std::string noReader = std::string(e.what()) + ": no reader here reads ";
    if (type == crsNone) {
      if (content != crsNone) throw ECRSInvalidTypeConversion(noReader + CRSTypeNames(content) + " bookings");
      if (twpnr) RefuseUnnamedFormat();
      throw ECRSInvalidTypeConversion(std::string(e.what()) + ": the file " + DescribeContent(stream));
    }
    if (content == ReaderTypeOf(type)) throw ECRSInvalidTypeConversion(noReader + CRSTypeNames(type) + " bookings");
    // Taken for a booking of its location's format, which it is not.
    throw ECRSInvalidTypeConversion(std::string(e.what()) + ": the file " + DescribeContent(stream) +
                                    ", and no reader here reads " + CRSTypeNames(type) +
                                    " bookings, the format of its location");
  }
  // The name is the file's for the messages of its load; the booking itself
  // keeps an empty FileName, as its TWPNR always had. A TWPNR document
  // brings its own.
  const bool named = !fileName.empty() && !HoldsTWPNR(stream);
  std::unique_ptr<TCRSFile> file = CreateCRSFile(fileClass, stream, std::move(onLog), [&](TCRSFile& created) {
    if (named) created.SetFileName(fileName);
  });
  if (named && file->FileName() == fileName) file->SetFileName("");
  return file;
}

}  // namespace kestrin::crs
