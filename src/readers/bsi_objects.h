#pragma once
// BSI/PROTAS hotel vouchers: an XML booking whose children are the booking
// reference ("BSI"), the agency's PROTAS references, guest names ("Names"),
// the hotel, the order line ("ORDL"), the destination ("DEST") and the
// voucher. The booking element is the document element itself or its first
// "Booking" child.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_xml.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

// Decodes a voucher date 'YYYY-MM-DD' with an optional time 'HH:MM' after a
// blank: empty text or a date that is not three '-' pieces gives 0 (plus the
// time); a piece that is no integer or an impossible date or time raises
// platform::EConvertError.
platform::TDateTime DecodeBSIDateTime(std::string_view raw);

// A voucher date field (see DecodeBSIDateTime).
class TBSIDateTimeField : public crs::TCRSDateTimeField {
  KESTRIN_PERSISTENT_CLASS(TBSIDateTimeField, crs::TCRSDateTimeField);

 public:
  void Decode() override;
};

// A section of the booking; its values are the texts of small child elements,
// as each class's declaration lays them out. A section without an element, or
// whose element is empty, keeps its defaults.
class TBSISection : public crs::TXMLSection {
  KESTRIN_PERSISTENT_CLASS(TBSISection, crs::TXMLSection);

 public:
  using crs::TXMLSection::TXMLSection;
  void LoadFromNode() override;

 protected:
  // Reads the declared layout from the bound element (which has children).
  virtual void LoadFields();
};

// The booking reference.
class TBSIHeader : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIHeader, TBSISection);

 public:
  using TBSISection::TBSISection;
  const std::string& BookNo() const { return bookNo_; }
  // The "Seqno" text as an integer; 1 when absent or not a number.
  int32_t SeqNo() const { return seqNo_; }

 private:
  std::string bookNo_;
  int32_t seqNo_ = 0;
};

// The agency's PROTAS references.
class TBSIProtasProtas : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasProtas, TBSISection);

 public:
  using TBSISection::TBSISection;
  const std::string& OfficeNumber() const { return officeNumber_; }
  const std::string& SalesmanNumber() const { return salesmanNumber_; }
  const std::string& CustomerNumber() const { return customerNumber_; }
  // NAME=VALUE lines: PR, RE, AD and CO from the pieces of Reference.
  const std::vector<std::string>& References() const { return references_; }
  const std::string& Reference() const { return reference_; }
  const std::string& Refund() const { return refund_; }
  const std::string& YR() const { return yr_; }
  const std::string& EM() const { return em_; }
  const std::string& FC() const { return fc_; }
  const std::string& OA() const { return oa_; }

 protected:
  // The declared fields, then References from the pieces of Reference.
  void LoadFields() override;

 private:
  std::string officeNumber_, salesmanNumber_, customerNumber_;
  std::vector<std::string> references_;
  std::string reference_, refund_, yr_, em_, fc_, oa_;
};

// One guest name.
class TBSIProtasName : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasName, TBSISection);

 public:
  explicit TBSIProtasName(crs::TCRSFile& file);
  crs::TCRSPaxDetails& Name() const { return *name_; }
  // The node's text, upper-cased, split as SURNAME/FORENAMES TITLE.
  void LoadFromNode() override;

 private:
  std::unique_ptr<crs::TCRSPaxDetails> name_;
};

// A list of sections of the booking.
class TBSISectionList : public crs::TXMLSectionList {
 public:
  using crs::TXMLSectionList::TXMLSectionList;
};

// The guest names: one per child of "Names", whatever its name.
class TBSIProtasNames : public TBSISectionList {
 public:
  // The item class: a file holding the list reads its items back from TWPNR.
  using TItem = TBSIProtasName;
  explicit TBSIProtasNames(crs::TCRSFile& file) : TBSISectionList(file, TBSIProtasName::StaticClassInfo()) {}
  TBSIProtasName& Items(int index) const { return static_cast<TBSIProtasName&>(ItemAt(index)); }
  void LoadFromNode() override;
};

// The hotel.
class TBSIProtasHotel : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasHotel, TBSISection);

 public:
  using TBSISection::TBSISection;
  const std::string& BSIHotelCode() const { return bsiHotelCode_; }
  const std::string& HotelName() const { return hotelName_; }
  const std::string& Address1() const { return address1_; }
  const std::string& Address2() const { return address2_; }
  const std::string& Address3() const { return address3_; }
  const std::string& Address4() const { return address4_; }
  const std::string& Address5() const { return address5_; }
  const std::string& Address6() const { return address6_; }
  const std::string& CountryCode() const { return countryCode_; }
  const std::string& ZipCode() const { return zipCode_; }
  const std::string& Attention() const { return attention_; }
  const std::string& Email() const { return email_; }
  const std::string& Tel() const { return tel_; }
  const std::string& Fax() const { return fax_; }
  const std::string& Telex() const { return telex_; }
  const std::string& WWW() const { return www_; }
  const std::string& DestinationCode() const { return destinationCode_; }
  const std::string& ChainCode() const { return chainCode_; }
  const std::string& ChainName() const { return chainName_; }

 private:
  std::string bsiHotelCode_, hotelName_;
  std::string address1_, address2_, address3_, address4_, address5_, address6_;
  std::string countryCode_, zipCode_, attention_, email_, tel_, fax_, telex_, www_, destinationCode_, chainCode_,
      chainName_;
};

// The order line.
class TBSIProtasOrdl : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasOrdl, TBSISection);

 public:
  using TBSISection::TBSISection;
  int32_t TypeNo() const { return typeNo_; }
  const std::string& TypeName() const { return typeName_; }

 private:
  int32_t typeNo_ = 0;
  std::string typeName_;
};

// The destination.
class TBSIProtasDest : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasDest, TBSISection);

 public:
  using TBSISection::TBSISection;
  const std::string& CityName() const { return cityName_; }
  const std::string& CityCode() const { return cityCode_; }
  const std::string& CountryName() const { return countryName_; }
  const std::string& CountryCode() const { return countryCode_; }

 private:
  std::string cityName_, cityCode_, countryName_, countryCode_;
};

// The voucher.
class TBSIProtasVoucher : public TBSISection {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasVoucher, TBSISection);

 public:
  explicit TBSIProtasVoucher(crs::TCRSFile& file);
  const std::string& VoucherType() const { return voucherType_; }
  const std::string& Billback() const { return billback_; }
  const std::string& ResNo() const { return resNo_; }
  const std::string& RoomType() const { return roomType_; }
  TBSIDateTimeField& ArrivalDate() const { return *arrivalDate_; }
  TBSIDateTimeField& DepartureDate() const { return *departureDate_; }
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency CommissionPercent() const { return commissionPercent_; }
  platform::Currency CommissionAmount() const { return commissionAmount_; }
  platform::Currency Rate() const { return rate_; }

 private:
  std::string voucherType_, billback_, resNo_, roomType_;
  std::unique_ptr<TBSIDateTimeField> arrivalDate_, departureDate_;
  std::string currencyCode_;
  platform::Currency commissionPercent_{}, commissionAmount_{}, rate_{};
};

// The base BSI booking file: the booking reference.
class TBSIFile : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT_CLASS(TBSIFile, crs::TCRSXMLFile);

 public:
  explicit TBSIFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  TBSIHeader& BSI() const { return *bsi_; }

 protected:
  // Binds BSI to the first "BSI" element of childNodes (none when absent).
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;

 private:
  std::unique_ptr<TBSIHeader> bsi_;
};

// The BSI/PROTAS hotel voucher (crsBSIProtas).
class TBSIProtasFile : public TBSIFile {
  KESTRIN_PERSISTENT_CLASS(TBSIProtasFile, TBSIFile);

 public:
  explicit TBSIProtasFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);

  crs::TCRSType GetCRSType() const override { return crs::crsBSIProtas; }
  // The booking reference (BSI.BookNo).
  std::string GetPNRLocator() const override { return BSI().BookNo(); }
  // A voucher carries no PNR creation date: always 0.
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }

  TBSIProtasProtas& PROTAS() const { return *protas_; }
  TBSIProtasNames& Names() const { return *names_; }
  TBSIProtasHotel& Hotel() const { return *hotel_; }
  TBSIProtasOrdl& Ordl() const { return *ordl_; }
  TBSIProtasDest& Dest() const { return *dest_; }
  TBSIProtasVoucher& Voucher() const { return *voucher_; }

 protected:
  // The booking is the first "Booking" child of the document element, or the
  // document element itself; its sections are bound by exact element name.
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;

 private:
  std::unique_ptr<TBSIProtasProtas> protas_;
  std::unique_ptr<TBSIProtasNames> names_;
  std::unique_ptr<TBSIProtasHotel> hotel_;
  std::unique_ptr<TBSIProtasOrdl> ordl_;
  std::unique_ptr<TBSIProtasDest> dest_;
  std::unique_ptr<TBSIProtasVoucher> voucher_;
};

// Takes the booking reference of a BSI/PROTAS document without the full
// parse. Its dates are the moment of extraction, read from the given clock.
class TBSIPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  explicit TBSIPNRAttributeExtractor(const platform::Clock& clock = platform::SystemClock::Instance())
      : clock_(clock) {}

  // Finds "BSI" among the booking's children (inside "Bookings" and
  // "Booking" when present); its "Bookno" becomes the locator and both dates
  // are now. Without "BSI" nothing is set. Raises EXmlParseError for a
  // document that does not parse.
  void ExtractFromStream(platform::TStream& stream) override;

 private:
  const platform::Clock& clock_;
};

// The BSI/PROTAS reader: its file class, its extractor and the type both serve.
struct TBSIReader {
  using TFile = TBSIProtasFile;
  using TExtractor = TBSIPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsBSIProtas};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsBSIProtas};
};

}  // namespace kestrin::readers
