#pragma once
// The generic loaders of declared layouts: each reads, in declaration order,
// the properties whose source is of its kind (see the source operations of
// TPropertyDecl) and sets them through the declaration. A reader writes code
// only for what a layout cannot say: which record comes next, look-ahead,
// and decoders of free text.
//
// How a source's text becomes the property's value:
// - strings take the text (fixed-width and keyed texts trimmed, unless the
//   line says FixedRaw);
// - numbers, currencies, dates and times convert it; Booleans take "True" /
//   "False" in any case or a number (fixed-width: "Y", "YES" or "1"; an
//   empty keyed or XML text leaves the value);
//   enumerations take an identifier in any case (an unknown one leaves the
//   value); a character takes the first one;
// - an object property (a conversion field or an extract list) gets the text
//   as its RawStr, which decodes it.
// An empty text, or one that does not convert, takes the line's OrElse text
// instead. Without OrElse, fixed-width and delimited fields read 0 for an
// empty or unreadable number (as the record reads do), while keyed and XML fields
// raise platform::EConvertError for a text that is no number.
#include <initializer_list>
#include <string_view>

#include "crs/persistent.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

class TCRSFile;

// Reads the Fixed and Skip steps from file's text at its position, moving
// past them (fixed widths run on across line ends), reads the Rest and
// SkipLine steps, and runs the Call steps in their places. Raises
// platform::EReadError when the text ends inside a field.
// Where the file bounds the reads (TCRSFile::SetRecordEnd, SetLineBound): a
// record whose read met a record end that stops it keeps what it read before
// (its remaining steps are not run); a line cut short by a line-bound read
// is warned of, naming the record (recordName, by default its quoted label)
// and the line, and its remaining steps are passed over up to the one that
// ends the line (Rest, SkipLine, a counted list or CallToLineEnd), which
// takes the line end: the record reads on with its next line.
void LoadFixedLayout(TCRSFile& file, TPersistent& object, std::string_view recordName = {});
// As LoadFixedLayout, also reading the Field, Rest, UpTo and Flag steps of
// a record whose fields end at separator. A step with a When condition that
// does not hold reads nothing. Raises platform::EReadError when the text ends
// before a field's separator or terminator.
void LoadDelimitedLayout(TCRSFile& file, TPersistent& object, char separator, std::string_view recordName = {});
// A key scan over the rest of the current line: characters are collected one
// at a time and, after each, the collected text is compared exactly with the
// ScanKey steps (in declaration order; only those named in keys, when keys is
// not empty); on a match the key's value (and its AfterKey steps) is read
// straight after it and the collection starts again. After a character that
// begins no key nothing more on the line is recognised. The scan ends at CR
// or LF (CR LF consumed as one) or at the end of the text or record, so a
// line end as the very next character means no items. Raises platform::EReadError when
// the text ends inside a value.
void LoadKeyScan(TCRSFile& file, TPersistent& object, std::initializer_list<std::string_view> keys = {});
// When the next characters are exactly key (a ScanKey step of the object),
// reads its value and answers true; otherwise leaves the position and
// answers false (also when fewer characters remain in the record).
bool LoadKeyAt(TCRSFile& file, TPersistent& object, std::string_view key);
// Reads the Fixed and Skip steps from one line of text held apart from the
// booking (a line already read): each step takes its width from where the
// one before stopped, fewer characters (or none) where the text ends first,
// so a short line never reads into the next one. Other steps are passed over.
void LoadFixedText(std::string_view text, TPersistent& object);
// Reads the Keyed steps from one record: for each, the first occurrence of
// its key; a key the record lacks leaves the property as it is.
void LoadKeyedLayout(std::string_view record, TPersistent& object);
// Reads the Child, Attribute and Text steps from element (nothing without
// one), passing each text through its Convert when it has one (the object is
// then a section of a file). A child or attribute the element lacks gives an
// empty text; a child holding elements raises platform::EXmlError "Element
// does not contain a single text node". An Element step binds the XML section
// or list its property holds to the first child element of its name (to none
// when absent), a Self step to element itself.
void LoadXmlLayout(const platform::XmlNode& element, TPersistent& object);

// Sets the property of step from a booking text as described above.
void AssignSourceText(TPersistent& object, const TLayoutStep& step, std::string_view text);

}  // namespace kestrin::crs
