#pragma once
// A listing of every declared property below an element object, one line
// each ("Path.Name = value"), for comparing a whole bound tree with the
// listing written for a fixture. List items carry their index, string-list
// texts and name parts are listed one by one, and a read that raises lists
// its error.
#include <exception>
#include <string>

#include "crs/crs_file.h"
#include "tbf/tbf_section.h"

namespace kestrin::tbf {

inline void ListTBFProperties(const TTBFSection& section, const std::string& path, std::string& out) {
  for (const TTBFProperty* property : section.Properties()) {
    const std::string name = path + "." + property->Name();
    std::string value;
    try {
      value = property->ValueText();
    } catch (const std::exception& error) {
      value = std::string("! ") + error.what();
    }
    out += name + " = " + value + "\n";
    if (const auto* strings = dynamic_cast<const TTBFStrings*>(property)) {
      const auto& texts = (*strings)();
      for (std::size_t i = 0; i < texts.size(); ++i) out += name + "[" + std::to_string(i) + "] = " + texts[i] + "\n";
    }
    if (const auto* pax = dynamic_cast<const TTBFObject<crs::TCRSPaxDetails>*>(property)) {
      out += name + ".Surname = " + (*pax)().Surname() + "\n";
      out += name + ".Forename = " + (*pax)().Forename() + "\n";
      out += name + ".Title = " + (*pax)().Title() + "\n";
    }
    const auto children = property->Sections();
    if (property->Kind() == TTBFKind::List) {
      for (std::size_t i = 0; i < children.size(); ++i)
        ListTBFProperties(*children[i], name + "[" + std::to_string(i) + "]", out);
    } else {
      for (const TTBFSection* child : children) ListTBFProperties(*child, name, out);
    }
  }
}

inline std::string ListTBFProperties(const TTBFSection& section, const std::string& path) {
  std::string out;
  ListTBFProperties(section, path, out);
  return out;
}

}  // namespace kestrin::tbf
