#pragma once
// The base of every AIR record and the text helpers the records and the file
// share: the split of a line into items at the file's separator, number
// lists, and which separator a file uses.
#include <string>
#include <string_view>

#include "encoding/int_list.h"
#include "text/text_routines.h"
#include "crs/crs_file.h"

namespace kestrin::readers {

class TAMDFile;

// The items of text cut at delimiter: a delimiter between double quotes does
// not count; empty items are kept, but a delimiter at the very end adds no
// empty last item. An empty text gives no items.
common::TStringList SplitAMDFields(std::string_view text, char delimiter);
// Numbers and ranges "1,3-5": a number of 0 or more is added, a range A-B
// with 0 <= A <= B adds A..B (a range of 1000 numbers or more is ignored);
// anything else is ignored. The list is cleared first.
void ParseNumberList(common::TIntList& list, std::string_view text);
// A record as warnings name it: its quoted label (or prefix) and "record".
std::string RecordNameOf(std::string_view label);
// The separator of an AIR text that begins with its block header: "#" when
// its 11th byte is one, else ";".
char AMDSeparatorOf(std::string_view head);
// Why an AIR text that begins with head (after what may stand before its
// block header) holds no AIR booking: it lacks its "AIR-BLK" header line (a
// booking as a terminal shows it, say). "" when it has one, and for an empty
// head, which the load fails otherwise.
// line: the number of that first line in the file, for the reason.
std::string AMDHeaderRefusal(std::string_view head, int line);
// Whether c may stand before the block header: a line break or a form feed,
// which content detection passes over too.
constexpr bool IsAMDLeadingBreak(char c) { return c == '\n' || c == '\f' || c == '\r'; }

// A record of an AIR file; its label is the prefix that opened its line.
class TAMDSection : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSection, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  TAMDFile& AMDFile() const;
  char Separator() const;
  // The block header's version number.
  int Version() const;
  // Conditions of the declared steps on the version number.
  static bool AfterV204(const crs::TPersistent& object);
  static bool AfterV205(const crs::TPersistent& object);
  static bool NotAfterV204(const crs::TPersistent& object);

  // The text up to the next separator (consumed), trimmed.
  std::string ReadField();
  // The rest of the line, trimmed, cut into items at the separator.
  common::TStringList ReadLineFields();

  // A text read up to a terminator without leaving its line.
  struct TLineText {
    std::string text;
    bool found = true;  // false: the line ended first, and the position is at its end
  };
  // The text up to the count-th terminator on the current line, that
  // terminator consumed; when the line (or the text) ends first, the rest of
  // the line, its line end left unread.
  TLineText ReadInLine(std::string_view terminator, int count = 1);
  enum class TBlanks { Trim, Keep };
  // An "up to" field: ReadInLine, its text into into; when the line ended
  // first, StopAtLineEnd.
  void ReadUpTo(std::string& into, std::string_view terminator, int count = 1, TBlanks blanks = TBlanks::Trim);
  // Ends the reading of the record at its line end, which a read up to
  // terminator met: a warning names the record and its line, the fields not
  // yet read keep their initial values, and the next line is read as a record
  // of its own. Only the steps of LoadLayout may call it.
  [[noreturn]] void StopAtLineEnd(std::string_view terminator, int count = 1);
  // The record as warnings name it: its quoted label and "record".
  virtual std::string RecordName() const;

 protected:
  // Reads the declared layout at the file's position, every field on its
  // line (the file reads line-bound); a record stopped at its line end keeps
  // what was read before.
  void LoadLayout();
};

}  // namespace kestrin::readers
