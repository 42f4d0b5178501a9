#pragma once
// What the source files of the AIR records share to fill properties from
// items and columns, and the text TWPNR can carry. Only the AIR reader's
// source files include this header.
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/text_routines.h"
#include "crs/persistent.h"

namespace kestrin::readers::air_fields {

// A text value of an item list or a column, converted as a declared layout
// field (numbers and amounts 0 when they do not convert).
void AssignText(crs::TPersistent& object, std::string_view property, std::string_view text, bool trim = true);

// The items, in order, to the named properties, as far as items remain.
void AssignItems(crs::TPersistent& object, const common::TStringList& items,
                 std::initializer_list<std::string_view> names);

// The character, or a blank for a control character TWPNR cannot carry.
inline char Carried(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? c : ' ';
}

// The text without the control characters TWPNR leaves out: what a decoder
// that decodes again when read back from TWPNR must be given.
std::string CarriedText(std::string_view text);

}  // namespace kestrin::readers::air_fields
