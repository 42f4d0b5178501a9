#pragma once
// The damage check the Evolvi and Trainline reader tests share: copies of an
// XML booking with one element repeated, one attribute value cut short and
// single bytes changed at spread offsets must each load and write, or fail
// with an error that names its line, never with a programming error.
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "readers/reader_golden.h"

namespace kestrin::testing {

// What the damaged copies of a booking change.
struct TXmlDamage {
  std::string element;        // the first element of this name is repeated after itself
  std::string attribute;      // the first value of this attribute is cut short,
  std::size_t keep = 0;       // to its first keep characters
  std::vector<char> changes;  // each put in place of the byte at about 50 spread offsets
};

// The damaged copies of bytes, in the order: repeated element, cut value,
// changed bytes.
inline std::vector<std::string> DamagedXmlCopies(const std::string& bytes, const TXmlDamage& damage) {
  std::vector<std::string> damaged;
  const std::string close = "</" + damage.element + ">";
  const std::size_t start = bytes.find("<" + damage.element + " ");
  const std::size_t end = bytes.find(close) + close.size();
  damaged.push_back(bytes.substr(0, end) + bytes.substr(start, end - start) + bytes.substr(end));
  const std::string valueStart = damage.attribute + "=\"";
  const std::size_t value = bytes.find(valueStart) + valueStart.size();
  damaged.push_back(bytes.substr(0, value + damage.keep) + bytes.substr(bytes.find('"', value)));
  for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 50 + 1)
    for (char c : damage.changes) {
      std::string changed = bytes;
      changed[at] = c;
      damaged.push_back(changed);
    }
  return damaged;
}

// Every damaged copy of bytes loads with the reader of type (detected from
// the content for crsNone) and writes, or fails with an error naming a line.
inline void ExpectDamagedXmlLoadsOrFailsNamingTheLine(const std::string& bytes, const TXmlDamage& damage,
                                                      crs::TCRSType type) {
  for (const std::string& damaged : DamagedXmlCopies(bytes, damage)) {
    try {
      LoadBooking(damaged, type)->AsXML();
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "programming error: " << e.what();
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
    }
  }
}

}  // namespace kestrin::testing
