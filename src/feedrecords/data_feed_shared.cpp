/*
 * Streams the data-feed records field by field through ThvStreamInt. Each derived record reads and
 * writes its base part first and then its own fields, so stream order follows the class chain and
 * Load and Save must list fields in the same order. Assign copies the base part and then the
 * derived fields only when the source is of the same class; the root classes raise EDFAssignError
 * for a source of another class. Raw file contents travel as an 8-byte length followed by the
 * bytes, through ReadRawData and WriteRawData.
 */
#include "feedrecords/data_feed_shared.h"

#include <string>

namespace kestrin::common {

using platform::TMemoryStream;

// The length is a fixed 8-byte integer, not the tagged variable integer ReadStream uses, so the
// two forms cannot be mixed; dest is rewound so readers start at its first byte.
void ReadRawData(ThvStreamInt& reader, TMemoryStream& dest) {
  dest.Clear();
  int64_t count = reader.ReadInt64();
  if (count <= 0) return;
  reader.CheckCount(count);
  dest.CopyFrom(reader.Stream(), count);
  dest.SetPosition(0);
}

void WriteRawData(ThvStreamInt& writer, TMemoryStream& source) {
  int64_t size = source.Size();
  writer.WriteInt64(size);
  // The bytes come from the whole buffer whatever source's position: a 5-byte FileData writes
  // length 5 and then those 5 bytes, 13 bytes in all.
  if (size > 0) writer.Stream().WriteBuffer(source.Bytes().data(), source.Bytes().size());
}

void CopyStreamData(TMemoryStream& dest, const TMemoryStream& source) {
  // The position is reset to 0 whatever the source's position was.
  dest.Bytes() = source.Bytes();
  dest.SetPosition(0);
}

namespace {

// Marked noreturn, so callers may use src right after their null check with no fallback path.
[[noreturn]] void CannotAssign(const ThvStreamableCollectionItem& /*source*/, const char* target) {
  throw EDFAssignError(std::string("Cannot assign a record of another class to a ") + target);
}

}  // namespace

// ---- TDFSelectiveFeedInfo ----

void TDFSelectiveFeedInfo::LoadFromStream(ThvStreamInt& reader) {
  uint16_t version = reader.ReadWord();
  // The version must match exactly; any other value, older or newer, raises EAssertionFailed
  // before a field is touched, leaving MatchedLines as it was.
  if (version != GetVersion()) throw EAssertionFailed();
  MatchedLines.clear();
  CustomerNumber = reader.ReadString();
  BookingAgentSign = reader.ReadString();
  BookingAgency = reader.ReadString();
  TicketingAgentSign = reader.ReadString();
  TicketingAgency = reader.ReadString();
  int32_t lines = reader.ReadInteger();
  if (lines <= 0) return;
  // The count is checked against the bytes left before reserve, so a forged count cannot allocate.
  reader.CheckCount(lines, 2);  // an empty string takes two bytes
  MatchedLines.reserve(static_cast<std::size_t>(lines));
  for (int32_t i = 0; i < lines; ++i) MatchedLines.push_back(reader.ReadString());
}

void TDFSelectiveFeedInfo::SaveToStream(ThvStreamInt& writer) {
  writer.WriteWord(GetVersion());
  writer.WriteString(CustomerNumber);
  writer.WriteString(BookingAgentSign);
  writer.WriteString(BookingAgency);
  writer.WriteString(TicketingAgentSign);
  writer.WriteString(TicketingAgency);
  writer.WriteInteger(static_cast<int32_t>(MatchedLines.size()));
  for (const auto& line : MatchedLines) writer.WriteString(line);
}

void TDFSelectiveFeedInfo::Assign(const TDFSelectiveFeedInfo& source) {
  if (&source == this) return;
  CustomerNumber = source.CustomerNumber;
  BookingAgentSign = source.BookingAgentSign;
  BookingAgency = source.BookingAgency;
  TicketingAgentSign = source.TicketingAgentSign;
  TicketingAgency = source.TicketingAgency;
  MatchedLines = source.MatchedLines;
}

// ---- file records ----

void TDFBaseFile::LoadFromStream(ThvStreamInt& reader) {
  Name = reader.ReadString();
  // Times are stored as the 8-byte bit pattern of a double, and Size as a 4-byte signed integer.
  CreationTime = reader.ReadDouble();
  LastWriteTime = reader.ReadDouble();
  Size = reader.ReadInteger();
}

void TDFBaseFile::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(Name);
  writer.WriteDouble(CreationTime);
  writer.WriteDouble(LastWriteTime);
  writer.WriteInteger(Size);
}

void TDFBaseFile::Assign(const ThvStreamableCollectionItem& source) {
  // dynamic_cast yields null for any source outside the TDFBaseFile chain, which CannotAssign
  // turns into an EDFAssignError.
  const auto* src = dynamic_cast<const TDFBaseFile*>(&source);
  if (src == nullptr) CannotAssign(source, "TDFBaseFile");
  Name = src->Name;
  CreationTime = src->CreationTime;
  LastWriteTime = src->LastWriteTime;
  Size = src->Size;
}

void TDFBaseAttributeFile::LoadFromStream(ThvStreamInt& reader) {
  TDFBaseFile::LoadFromStream(reader);
  PNRLocator = reader.ReadString();
  PNRCreationDateTime = reader.ReadDouble();
  FileModifiedDateTime = reader.ReadDouble();
  CRSTypeID = reader.ReadInteger();
  MD5 = reader.ReadString();
}

void TDFBaseAttributeFile::SaveToStream(ThvStreamInt& writer) {
  TDFBaseFile::SaveToStream(writer);
  writer.WriteString(PNRLocator);
  writer.WriteDouble(PNRCreationDateTime);
  writer.WriteDouble(FileModifiedDateTime);
  writer.WriteInteger(CRSTypeID);
  writer.WriteString(MD5);
}

void TDFBaseAttributeFile::Assign(const ThvStreamableCollectionItem& source) {
  // The base Assign raises for a source that is not a TDFBaseFile; a TDFBaseFile that is not a
  // TDFBaseAttributeFile copies only the base fields and leaves these unchanged.
  TDFBaseFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFBaseAttributeFile*>(&source)) {
    PNRLocator = src->PNRLocator;
    PNRCreationDateTime = src->PNRCreationDateTime;
    FileModifiedDateTime = src->FileModifiedDateTime;
    CRSTypeID = src->CRSTypeID;
    MD5 = src->MD5;
  }
}

void TDFWantedFile::LoadFromStream(ThvStreamInt& reader) {
  TDFBaseAttributeFile::LoadFromStream(reader);
  Wanted = reader.ReadBoolean();
}

void TDFWantedFile::SaveToStream(ThvStreamInt& writer) {
  TDFBaseAttributeFile::SaveToStream(writer);
  writer.WriteBoolean(Wanted);
}

void TDFWantedFile::Assign(const ThvStreamableCollectionItem& source) {
  TDFBaseAttributeFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFWantedFile*>(&source)) Wanted = src->Wanted;
}

void TDFWantedFileEx::LoadFromStream(ThvStreamInt& reader) {
  TDFWantedFile::LoadFromStream(reader);
  CompanyID = reader.ReadInteger();
  CRSLocationID = reader.ReadInteger();
  Selective = reader.ReadBoolean();
  // The nested record comes last and carries its own version word, so a mismatch there fails the
  // whole item after the earlier fields were already read.
  SelectiveFeedInfo.LoadFromStream(reader);
}

void TDFWantedFileEx::SaveToStream(ThvStreamInt& writer) {
  TDFWantedFile::SaveToStream(writer);
  writer.WriteInteger(CompanyID);
  writer.WriteInteger(CRSLocationID);
  writer.WriteBoolean(Selective);
  SelectiveFeedInfo.SaveToStream(writer);
}

void TDFWantedFileEx::Assign(const ThvStreamableCollectionItem& source) {
  TDFWantedFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFWantedFileEx*>(&source)) {
    CompanyID = src->CompanyID;
    CRSLocationID = src->CRSLocationID;
    Selective = src->Selective;
    SelectiveFeedInfo.Assign(src->SelectiveFeedInfo);
  }
}

void TDFFileSubmission::LoadFromStream(ThvStreamInt& reader) {
  TDFBaseAttributeFile::LoadFromStream(reader);
  FeederCompanyID = reader.ReadInteger();
  CompanyID = reader.ReadInteger();
  CRSLocationID = reader.ReadInteger();
  // FileData is the last field in both Load and Save and uses the 8-byte length form.
  ReadRawData(reader, FileData);
}

void TDFFileSubmission::SaveToStream(ThvStreamInt& writer) {
  TDFBaseAttributeFile::SaveToStream(writer);
  writer.WriteInteger(FeederCompanyID);
  writer.WriteInteger(CompanyID);
  writer.WriteInteger(CRSLocationID);
  WriteRawData(writer, FileData);
}

void TDFFileSubmission::Assign(const ThvStreamableCollectionItem& source) {
  TDFBaseAttributeFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFFileSubmission*>(&source)) {
    FeederCompanyID = src->FeederCompanyID;
    CompanyID = src->CompanyID;
    CRSLocationID = src->CRSLocationID;
    CopyStreamData(FileData, src->FileData);
  }
}

void TDFFileSubmission::LoadFileData(platform::TStream& source) {
  // FileData is emptied before the copy so no earlier bytes remain past the new end, then rewound
  // for readers.
  FileData.Clear();
  FileData.CopyFrom(source, 0);
  FileData.SetPosition(0);
}

void TDFErrorFile::LoadFromStream(ThvStreamInt& reader) {
  TDFBaseFile::LoadFromStream(reader);
  CRSLocationID = reader.ReadInteger();
  Message = reader.ReadString();
  Folder = reader.ReadString();
}

void TDFErrorFile::SaveToStream(ThvStreamInt& writer) {
  TDFBaseFile::SaveToStream(writer);
  writer.WriteInteger(CRSLocationID);
  writer.WriteString(Message);
  writer.WriteString(Folder);
}

void TDFErrorFile::Assign(const ThvStreamableCollectionItem& source) {
  TDFBaseFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFErrorFile*>(&source)) {
    CRSLocationID = src->CRSLocationID;
    Message = src->Message;
    Folder = src->Folder;
  }
}

void TDFSimpleFile::LoadFromStream(ThvStreamInt& reader) {
  Name = reader.ReadString();
  ReadRawData(reader, FileData);
}

void TDFSimpleFile::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(Name);
  WriteRawData(writer, FileData);
}

void TDFSimpleFile::Assign(const ThvStreamableCollectionItem& source) {
  const auto* src = dynamic_cast<const TDFSimpleFile*>(&source);
  if (src == nullptr) CannotAssign(source, "TDFSimpleFile");
  Name = src->Name;
  CopyStreamData(FileData, src->FileData);
}

void TDFSimpleFileEx::LoadFromStream(ThvStreamInt& reader) {
  TDFSimpleFile::LoadFromStream(reader);
  Reference = reader.ReadInteger();
  // State travels as a 2-byte word though held in a byte, so a word of 256 (0x0100) is rejected
  // below.
  uint16_t state = reader.ReadWord();
  // Kept in a byte: a larger word would silently become another state.
  if (state > 0xFF) throw EhvStreamError("TDFSimpleFileEx: state " + std::to_string(state) + " does not fit a byte");
  State = static_cast<uint8_t>(state);
}

void TDFSimpleFileEx::SaveToStream(ThvStreamInt& writer) {
  TDFSimpleFile::SaveToStream(writer);
  writer.WriteInteger(Reference);
  // The byte is widened to a word, so the stream form stays two bytes.
  writer.WriteWord(State);
}

void TDFSimpleFileEx::Assign(const ThvStreamableCollectionItem& source) {
  TDFSimpleFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDFSimpleFileEx*>(&source)) {
    Reference = src->Reference;
    State = src->State;
  }
}

void TDFLocationPattern::LoadFromStream(ThvStreamInt& reader) { Pattern = reader.ReadString(); }

void TDFLocationPattern::SaveToStream(ThvStreamInt& writer) { writer.WriteString(Pattern); }

void TDFLocationPattern::Assign(const ThvStreamableCollectionItem& source) {
  const auto* src = dynamic_cast<const TDFLocationPattern*>(&source);
  if (src == nullptr) CannotAssign(source, "TDFLocationPattern");
  Pattern = src->Pattern;
}

void TDFLocationRule::LoadFromStream(ThvStreamInt& reader) {
  RulePath = reader.ReadString();
  RuleAction = reader.ReadWord();
  RuleValue = reader.ReadString();
}

void TDFLocationRule::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(RulePath);
  writer.WriteWord(RuleAction);
  writer.WriteString(RuleValue);
}

void TDFLocationRule::Assign(const ThvStreamableCollectionItem& source) {
  const auto* src = dynamic_cast<const TDFLocationRule*>(&source);
  if (src == nullptr) CannotAssign(source, "TDFLocationRule");
  RulePath = src->RulePath;
  RuleAction = src->RuleAction;
  RuleValue = src->RuleValue;
}

// ---- lists ----

void TDFWantedFiles::LoadFromStream(ThvStreamInt& reader) {
  // Queried precedes the collection's 4-byte count, following the base-class rule that extra
  // fields come before the items.
  Queried = reader.ReadBoolean();
  TDFBaseFiles::LoadFromStream(reader);
}

void TDFWantedFiles::SaveToStream(ThvStreamInt& writer) {
  writer.WriteBoolean(Queried);
  TDFBaseFiles::SaveToStream(writer);
}

}  // namespace kestrin::common
