/*
 * Reads BSI/PROTAS hotel vouchers from XML. The KESTRIN_PROPERTIES blocks map each section's
 * fields to child element names, and LoadXmlLayout fills those fields from the bound element.
 * TBSIProtasFile::LoadFromRoot finds the booking element and binds every section object to its
 * child by exact name. PROTAS also builds References from the pieces of its Reference text, and
 * each guest name is parsed into passenger details. A separate extractor pulls only the booking
 * reference out of a raw stream. RegisterBSIReader adds the reader to the file factory.
 */
#include "readers/bsi_objects.h"

#include <string>
#include <vector>

#include "text/text_routines.h"
#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/format.h"
#include "platform/xml_document.h"

namespace kestrin::readers {
namespace {

// Every piece between separators, trimmed; "" gives one empty piece.
common::TStringList SplitTrimmed(std::string_view text, char separator) {
  common::TStringList pieces;
  common::SplitChar(text, separator, pieces, true);
  return pieces;
}

}  // namespace

// ---- dates ----

platform::TDateTime DecodeBSIDateTime(std::string_view raw) {
  // The text is trimmed first so that a leading blank is never taken as the gap between date and
  // time.
  const std::string text = common::Trim(raw);
  if (text.empty()) return 0;
  std::string datePart = text, timePart;
  bool hasTime = false;
  // The first blank splits the date from the time. For example, a time part "14:30" gives
  // EncodeTime(14, 30, 0, 0), and any third ':' piece, such as seconds, is ignored.
  if (std::size_t blank = text.find(' ', 1); blank != std::string::npos) {
    datePart = common::Trim(std::string_view(text).substr(0, blank));
    timePart = common::Trim(std::string_view(text).substr(blank + 1));
    hasTime = true;
  }
  // A lone "14:30" has no blank, so it is taken as the date part. It splits into one '-' piece, so
  // date stays 0, there is no time, and the result is 0.
  platform::TDateTime date = 0;
  if (auto pieces = SplitTrimmed(datePart, '-'); pieces.size() == 3)
    date = platform::EncodeDate(platform::StrToInt(pieces[0]), platform::StrToInt(pieces[1]),
                                platform::StrToInt(pieces[2]));
  platform::TDateTime time = 0;
  if (hasTime) {
    if (auto pieces = SplitTrimmed(timePart, ':'); pieces.size() >= 2)
      time = platform::EncodeTime(platform::StrToInt(pieces[0]), platform::StrToInt(pieces[1]), 0, 0);
  }
  // The date and time are decoded apart and then added together, so a missing part contributes 0.
  return date + time;
}

KESTRIN_PROPERTIES(TBSIDateTimeField) {}

void TBSIDateTimeField::Decode() {
  // Clearing the value first means a decode that raises leaves 0 in the field, not a value from an
  // earlier decode.
  value_ = 0;
  value_ = DecodeBSIDateTime(rawStr_);
}

// ---- sections ----

KESTRIN_PROPERTIES(TBSISection) {}

void TBSISection::LoadFromNode() {
  // An unbound or childless element skips LoadFields entirely, so every declared field keeps its
  // initial value.
  if (!HasNode() || GetChildNodes().empty()) return;
  LoadFields();
}

void TBSISection::LoadFields() { crs::LoadXmlLayout(Node(), *this); }

KESTRIN_PROPERTIES(TBSIHeader) {
  p.String("BookNo", &TBSIHeader::bookNo_).Child("Bookno");
  p.Integer("SeqNo", &TBSIHeader::seqNo_).Child("Seqno").OrElse("1");
}

KESTRIN_PROPERTIES(TBSIProtasProtas) {
  using C = TBSIProtasProtas;
  p.String("OfficeNumber", &C::officeNumber_).Child("OF-");
  p.String("SalesmanNumber", &C::salesmanNumber_).Child("SA-");
  p.String("CustomerNumber", &C::customerNumber_).Child("CU-");
  // This field has no Child, so no element feeds it; LoadFields fills it after the layout has been
  // read.
  p.Object("References", &C::references_);  // built from Reference
  p.String("Reference", &C::reference_).Child("REF-");
  p.String("Refund", &C::refund_).Child("CH");
  p.String("YR", &C::yr_).Child("YR-");
  p.String("EM", &C::em_).Child("EM-");
  p.String("FC", &C::fc_).Child("FC-");
  p.String("OA", &C::oa_).Child("OA-");
}

void TBSIProtasProtas::LoadFields() {
  // The base layout must run first, because it reads reference_, which is split below.
  TBSISection::LoadFields();
  // The pieces of Reference, in order, are the values of these names.
  static const char* const kNames[] = {"PR", "RE", "AD", "CO"};
  // With Reference "A//C", the pieces are "A", "" and "C", which give "PR=A" and "AD=C". The empty
  // piece is skipped, and pieces after the fourth have no name and are dropped.
  const common::TStringList pieces = SplitTrimmed(reference_, '/');
  for (std::size_t i = 0; i < pieces.size() && i < std::size(kNames); ++i)
    if (!pieces[i].empty()) references_.push_back(std::string(kNames[i]) + "=" + pieces[i]);
}

// The passenger details object is created with this section as its owner and lives as long as the
// section.
TBSIProtasName::TBSIProtasName(crs::TCRSFile& file)
    : TBSISection(file), name_(std::make_unique<crs::TCRSPaxDetails>(this)) {}

KESTRIN_PROPERTIES(TBSIProtasName) { p.Object("Name", &TBSIProtasName::name_); }

void TBSIProtasName::LoadFromNode() {
  if (!HasNode()) return;
  // The text is upper-cased before Extract, so the split into surname, forenames and title always
  // sees capitals.
  name_->SetUnformatted(common::UpperCase(crs::XmlNodeValue(Node())));
  name_->Extract();
}

void TBSIProtasNames::LoadFromNode() {
  if (!Node()) return;
  for (const auto& child : Node().Children()) {
    // Comments and processing instructions are no guests.
    auto kind = child.Kind();
    if (kind == platform::XmlNodeKind::Comment || kind == platform::XmlNodeKind::ProcessingInstruction) continue;
    // Every other child, whatever its tag, becomes its own TBSIProtasName bound to that node. The
    // names are appended in document order.
    auto name = std::make_unique<TBSIProtasName>(File());
    name->AssignNode(child);
    AppendItem(std::move(name));
  }
}

// Both date fields exist from construction on, so ArrivalDate and DepartureDate can be
// dereferenced even when no VOUCHER element is present.
TBSIProtasVoucher::TBSIProtasVoucher(crs::TCRSFile& file)
    : TBSISection(file),
      arrivalDate_(std::make_unique<TBSIDateTimeField>()),
      departureDate_(std::make_unique<TBSIDateTimeField>()) {}

// ---- files ----

TBSIFile::TBSIFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TCRSXMLFile(std::move(onLog), clock), bsi_(std::make_unique<TBSIHeader>(*this)) {}

KESTRIN_PROPERTIES(TBSIProtasHotel) {
  using C = TBSIProtasHotel;
  p.String("BSIHotelCode", &C::bsiHotelCode_).Child("HOTCD");
  p.String("HotelName", &C::hotelName_).Child("HOTNAME");
  p.String("Address1", &C::address1_).Child("ADR1");
  p.String("Address2", &C::address2_).Child("ADR2");
  p.String("Address3", &C::address3_).Child("ADR3");
  p.String("Address4", &C::address4_).Child("ADR4");
  p.String("Address5", &C::address5_).Child("ADR5");
  p.String("Address6", &C::address6_).Child("ADR6");
  p.String("CountryCode", &C::countryCode_).Child("COUNCD");
  p.String("ZipCode", &C::zipCode_).Child("ZIPCD");
  p.String("Attention", &C::attention_).Child("ATT");
  p.String("Email", &C::email_).Child("EMAIL");
  p.String("Tel", &C::tel_).Child("TEL");
  p.String("Fax", &C::fax_).Child("FAX");
  p.String("Telex", &C::telex_).Child("TELEX");
  p.String("WWW", &C::www_).Child("WWW");
  p.String("DestinationCode", &C::destinationCode_).Child("DESTCD");
  p.String("ChainCode", &C::chainCode_).Child("CHAINCD");
  p.String("ChainName", &C::chainName_).Child("CHAINNAME");
}

KESTRIN_PROPERTIES(TBSIProtasOrdl) {
  // "TYPENO" must be an integer: an empty or other text raises
  // platform::EConvertError and fails the load.
  p.Integer("TypeNo", &TBSIProtasOrdl::typeNo_).Child("TYPENO");
  p.String("TypeName", &TBSIProtasOrdl::typeName_).Child("TYPENAME");
}

KESTRIN_PROPERTIES(TBSIProtasDest) {
  using C = TBSIProtasDest;
  p.String("CityName", &C::cityName_).Child("CITYNAME");
  p.String("CityCode", &C::cityCode_).Child("CITYCD");
  p.String("CountryName", &C::countryName_).Child("COUNNAME");
  p.String("CountryCode", &C::countryCode_).Child("COUNCD");
}

KESTRIN_PROPERTIES(TBSIProtasVoucher) {
  // Dates decode at once (a malformed one raises); amounts that are no
  // numbers give 0.
  using C = TBSIProtasVoucher;
  p.String("VoucherType", &C::voucherType_).Child("VOUTYPE");
  p.String("Billback", &C::billback_).Child("BILLBACK");
  p.String("ResNo", &C::resNo_).Child("RESNO");
  p.String("RoomType", &C::roomType_).Child("ROOMTYPE");
  p.Object("ArrivalDate", &C::arrivalDate_).Child("ARRDATE");
  p.Object("DepartureDate", &C::departureDate_).Child("DEPDATE");
  p.String("CurrencyCode", &C::currencyCode_).Child("CURCD");
  p.Currency("CommissionPercent", &C::commissionPercent_).Child("COMMPCT").OrElse("0");
  p.Currency("CommissionAmount", &C::commissionAmount_).Child("COMMAMT").OrElse("0");
  p.Currency("Rate", &C::rate_).Child("Rate").OrElse("0");
}

KESTRIN_PROPERTIES(TBSIFile) { p.Object("BSI", &TBSIFile::bsi_); }

void TBSIFile::LoadFromRoot(const crs::TXmlNodeList& childNodes) {
  // The header section looks among the same children that the subclass passes in, so "BSI" must
  // sit beside the other sections.
  bsi_->AssignNode(crs::FindXmlNode(childNodes, "BSI"));
}

TBSIProtasFile::TBSIProtasFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TBSIFile(std::move(onLog), clock),
      protas_(std::make_unique<TBSIProtasProtas>(*this)),
      names_(std::make_unique<TBSIProtasNames>(*this)),
      hotel_(std::make_unique<TBSIProtasHotel>(*this)),
      ordl_(std::make_unique<TBSIProtasOrdl>(*this)),
      dest_(std::make_unique<TBSIProtasDest>(*this)),
      voucher_(std::make_unique<TBSIProtasVoucher>(*this)) {}

KESTRIN_PROPERTIES(TBSIProtasFile) {
  p.Object("PROTAS", &TBSIProtasFile::protas_);
  p.Object("Names", &TBSIProtasFile::names_);
  p.Object("Hotel", &TBSIProtasFile::hotel_);
  p.Object("Ordl", &TBSIProtasFile::ordl_);
  p.Object("Dest", &TBSIProtasFile::dest_);
  p.Object("Voucher", &TBSIProtasFile::voucher_);
}

void TBSIProtasFile::LoadFromRoot(const crs::TXmlNodeList& childNodes) {
  // The document element's children are the default. A "Booking" found directly among them
  // replaces them; no "Bookings" level is stepped into here.
  crs::TXmlNodeList children = childNodes;
  if (platform::XmlNode booking = crs::FindXmlNode(childNodes, "Booking")) {
    // keptNode_ records the element whose children hold the sections: the Booking element, or else
    // the document root.
    keptNode_ = booking;
    children = booking.Children();
  } else {
    keptNode_ = Document().Root();
  }
  // A section whose element is missing is bound to none and keeps its defaults.
  protas_->AssignNode(crs::FindXmlNode(children, "PROTAS"));
  names_->AssignNode(crs::FindXmlNode(children, "Names"));
  hotel_->AssignNode(crs::FindXmlNode(children, "Hotel"));
  ordl_->AssignNode(crs::FindXmlNode(children, "ORDL"));
  dest_->AssignNode(crs::FindXmlNode(children, "DEST"));
  voucher_->AssignNode(crs::FindXmlNode(children, "VOUCHER"));
  // The base call comes last with the same children, so BSI is bound at the same level as the
  // other sections.
  TBSIFile::LoadFromRoot(children);
}

// ---- extraction ----

void TBSIPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // The whole rest of the stream is read and parsed as one document.
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  platform::XmlNode parent = document.Root();
  // Each level is entered only when it exists. So root>Bookings>Booking>BSI, root>Booking>BSI and
  // root>BSI all reach the BSI element.
  if (platform::XmlNode bookings = parent.FirstChild("Bookings")) parent = bookings;
  if (platform::XmlNode booking = parent.FirstChild("Booking")) parent = booking;
  const platform::XmlNode bsi = parent.FirstChild("BSI");
  if (!bsi) return;
  // Without a "Bookno" child the locator is left unset, while the dates below are still set.
  if (platform::XmlNode bookNo = bsi.FirstChild("Bookno")) SetPNRLocator(crs::XmlNodeValue(bookNo));
  // Now is read once, so the creation and modified dates are always equal.
  const platform::TDateTime now = clock_.Now();
  SetPNRCreationDateTime(now);
  SetFileModifiedDateTime(now);
}

// TBSIReader supplies the file class, the extractor and the crsBSIProtas type under which both are
// registered.
void RegisterBSIReader() { crs::TCrsFileFactory::RegisterReader<TBSIReader>(); }

}  // namespace kestrin::readers
