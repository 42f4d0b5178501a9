#pragma once
// Small text routines of the booking-record parsers: trimming, splitting,
// names and titles, numbers held as text, key-value lines. Texts are
// single-byte; positions are 1-based. Numbers use the invariant format.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"

namespace kestrin::common {

using TStringList = std::vector<std::string>;

// s without leading and trailing blanks and control characters (bytes up to 0x20).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII letters converted; other bytes unchanged.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// True when line starts with key (ignoring case); value := the rest, trimmed,
// all blanks removed when removeSpaces. Otherwise false and value empty.
bool GetKeyValue(std::string_view line, std::string_view key, bool removeSpaces, std::string& value);

// strings := the pieces of text between separators (case-sensitive); a
// trailing separator adds no empty last piece; an empty text gives none.
void SplitByString(TStringList& strings, std::string_view text, std::string_view separator);

// strings := every piece between separators, the last one too (trimmed when
// trimItems); an empty text gives one empty item.
void SplitChar(std::string_view text, char separator, TStringList& strings, bool trimItems);

// With rest holding the text: head := the part before the first separator,
// rest := the part after it (no separator: head := all, rest := empty).
// Answers whether rest is non-empty.
bool SplitFirst(std::string& head, std::string& rest, std::string_view separator);

// Double quote, ampersand, less-than and greater-than replaced by their entities.
std::string XmlEscape(std::string_view text);

// text with the decimal separator inserted before its last `decimals`
// characters (a shorter text is first padded with zeros); decimals <= 0: text.
std::string InsertDecimalSeparator(std::string_view text, int decimals);

// Padded on the left with padChar to width; a longer text keeps its last width characters.
std::string PadLeft(std::string_view text, char padChar, int width);
// The last n characters (the whole text when n is not below its length).
std::string RightStr(std::string_view text, int n);
// CopyRange(text, 1, n).
std::string LeftStr(std::string_view text, int n);
// Characters from..to inclusive; to = -1 means to the end; empty when to < from
// or from is beyond the end; to beyond the end is cut to the end.
std::string CopyRange(std::string_view text, int from, int to);

// 0 for an integer text, 1 for a decimal text, 2 otherwise.
int NumberKind(std::string_view text);
bool IsDigit(char c);
// An ASCII letter, either case.
bool IsLetter(char c);
// Trimmed, one leading "-" dropped, then non-empty and digits only.
bool IsIntegerText(std::string_view text);
// Trimmed, one leading "-" dropped, then non-empty, digits and at most one point.
bool IsDecimalText(std::string_view text);
// The trimmed text without its digits, points and minus signs.
std::string NonNumericChars(std::string_view text);
// The trimmed text's digits (with its points and minus signs when keepSignAndPoint).
std::string NumericChars(std::string_view text, bool keepSignAndPoint);
// The trimmed text's integer value; 0 when empty or not an integer.
int StrToIntOrZero(std::string_view text);
// The trimmed text's fixed-point amount; 0 when empty or not a number.
platform::Currency StrToCurrOrZero(std::string_view text);

// The titles recognised at the end of a first-name text, in the order tried.
const std::vector<std::string>& TitleTable();
// Splits a trailing title (table order, no separator needed) off the trimmed,
// upper-cased text; without one, name := text unchanged and title := empty.
bool SplitTitle(std::string_view text, std::string& name, std::string& title);
// True when text ends with title (case-sensitive); text := the part before it, trimmed.
bool EndsWithTitle(std::string_view title, std::string& text);
// SURNAME/FIRST NAMES TITLE into its parts; all three empty for an empty text.
void SplitPassengerName(std::string_view text, std::string& surname, std::string& firstNames, std::string& title);

// True when text and prefix both have at least len characters and their first
// len are equal (case-sensitive); rest := text from len + 1. False leaves rest.
bool StripPrefix(std::string_view prefix, std::string_view text, int len, std::string& rest);
// StripPrefix with len = the prefix's length; an empty prefix never matches.
bool StripPrefixText(std::string_view prefix, std::string_view text, std::string& rest);

// Position of the first digit or point; -1 when none.
int FirstNumberPos(std::string_view text);
// Position of the first character that is neither digit nor point; -1 when none.
int FirstNonNumberPos(std::string_view text);
// alpha := the run from the first non-number up to a digit or blank;
// numeric := the run of digits and points from the first number.
void SplitAlphaNumeric(std::string_view text, std::string& alpha, std::string& numeric);

// text := the non-empty items (trimmed when trimItems) joined with ", ".
void JoinNonEmpty(const TStringList& strings, bool trimItems, std::string& text);
void JoinNonEmpty(std::initializer_list<std::string_view> strings, bool trimItems, std::string& text);

// text without any blank.
std::string RemoveSpaces(std::string_view text);

// value := the characters after the first marker up to the first of the
// terminators, when at least one character precedes it; otherwise empty.
void TextAfter(std::string_view text, std::string_view marker, std::string_view terminators, std::string& value,
               bool trimIt);

// The negated amount when sign is "-", otherwise the amount.
platform::Currency ApplySignChar(char sign, platform::Currency amount);
// ApplySignChar of the first character; the amount itself when signText is empty.
platform::Currency ApplySign(std::string_view signText, platform::Currency amount);

}  // namespace kestrin::common
