#pragma once
// String search and field operations used by every booking-record parser.
// Texts are single-byte; positions are 1-based, 0 means "not found".
#include <string>
#include <string_view>

namespace kestrin::common {

// Compares S1 from position abs(start1) with S2 from abs(start2), each part at
// most count characters (count 0: to the end). 0 equal, -1/1 ordered (a part
// that is a prefix of the other is smaller); a negative start ignores letter
// case; a start of 0 or beyond its string gives -2; empty S1 gives -1 (0 when
// S2 is empty too), empty S2 gives 1.
int CompareAt(std::string_view s1, std::string_view s2, int start1, int count, int start2);

// Position of the first sub at or after start (case-sensitive); 0 when none,
// when sub is empty, or when start is outside s.
int FindText(std::string_view s, std::string_view sub, int start = 1);

// As FindText, "?" in sub matching any character; a negative start (its
// absolute value is the position) ignores letter case.
int FindMaskedText(std::string_view s, std::string_view sub, int start = 1);

// Position of the first ch at or after start; 0 when none or start is outside s.
int FindChar(std::string_view s, char ch, int start = 1);

// Position of the n-th ch from the start of s; 0 when there are fewer or n < 1.
int FindNthChar(std::string_view s, char ch, int n);

// Position of the last ch at or before limit (limit 0 or beyond the end: the
// whole text); 0 when none.
int FindCharBack(std::string_view s, char ch, int limit = 0);

// The first n characters (all when n is not below the length; none when n < 1).
std::string LeftChars(std::string_view s, int n);
// The last n characters (all when n is not below the length; none when n < 1).
std::string RightChars(std::string_view s, int n);
// s from position from to the end; empty when from < 1 or beyond the end.
std::string CopyFrom(std::string_view s, int from);
// s without its leading run of ch.
std::string StripLeadingChar(std::string_view s, char ch);

// Non-empty and only blanks, "+", "-", digits, "E", "e" and the decimal separator.
bool IsNumberText(std::string_view s);
// Non-empty and only digits and blanks.
bool IsDigitsOrBlanks(std::string_view s);
// Non-empty and only letters A-Z, a-z and blanks.
bool IsLettersOrBlanks(std::string_view s);

// True when mask matches the beginning of s: "*" any run, "?" any character,
// "#" a digit, "@" a letter, "$" a letter or digit, "~" neither letter, digit
// nor blank, anything else itself. False for an empty s or mask.
bool MatchMask(std::string_view s, std::string_view mask, bool ignoreCase);

// Takes the token that starts at pos and ends at the next delimiter outside
// double quotes; pos moves past that delimiter, or to 0 when the text is used
// up (and when pos was outside s or delimiters is empty, with an empty token).
void NextToken(std::string_view s, std::string_view delimiters, int& pos, std::string& token);

// The field delimiter of the calling thread ("," until changed). Each thread
// has its own, so parsers on different threads never disturb each other.
char FieldDelimiter();
// Sets the calling thread's field delimiter; the character 0 changes nothing.
// Answers whether ch was not 0.
bool SetFieldDelimiter(char ch);

// The field that contains position pos; empty when pos is outside s or on a
// delimiter. The overloads without a delimiter use the thread's.
std::string FieldAt(std::string_view s, int pos, char delimiter);
std::string FieldAt(std::string_view s, int pos);
// Where field n (from 1) starts; 0 when s has fewer fields or n < 1.
int FieldStart(std::string_view s, int n, char delimiter);
int FieldStart(std::string_view s, int n);
// 0 for an empty text, otherwise the number of delimiters + 1.
int FieldCount(std::string_view s, char delimiter);
int FieldCount(std::string_view s);

}  // namespace kestrin::common
