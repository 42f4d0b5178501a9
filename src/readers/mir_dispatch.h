#pragma once
// The label table both MIR readers load their sections by: a row per label
// with its progress and failure log lines and the maker of its section.
#include <memory>
#include <string>
#include <string_view>

#include "crs/crs_file.h"

namespace kestrin::readers {

template <class File>
struct TMIRDispatchRow {
  // A view, so that a label is told apart by its length before its characters.
  std::string_view label;
  const char* progress;
  const char* failure;
  // Makes the section and answers the list it goes to; null where the file
  // loads the label by steps of its own.
  std::unique_ptr<crs::TCRSSection> (*create)(File& file, crs::TCRSSectionList*& list);
};

namespace detail {
template <class Member>
struct TListOwner;
template <class File, class List>
struct TListOwner<List File::*> {
  using Type = File;
};
}  // namespace detail

// The maker of a row whose section is a new T for the file's list List.
template <class T, auto List>
std::unique_ptr<crs::TCRSSection> MakeInList(typename detail::TListOwner<decltype(List)>::Type& file,
                                             crs::TCRSSectionList*& list) {
  list = &(file.*List);
  return std::make_unique<T>(file, std::string());
}

// Makes the section of a row that has a maker and loads it into its list;
// a failure is logged as the row's failure line and raised again.
template <class File>
void LoadDispatched(File& file, const TMIRDispatchRow<File>& row) {
  crs::TCRSSectionList* list = nullptr;
  std::unique_ptr<crs::TCRSSection> section = row.create(file, list);
  file.LoadSection(std::move(section), *list, row.failure);
}

}  // namespace kestrin::readers
