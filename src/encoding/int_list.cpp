/*
 * Holds 32-bit integers in a vector; Add appends and answers the new index, Items checks the index
 * before reading.
 */
#include "encoding/int_list.h"

#include <stdexcept>
#include <string>

namespace kestrin::common {

int TIntList::Add(int32_t value) {
  items_.push_back(value);
  return Count() - 1;
}

int32_t TIntList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

}  // namespace kestrin::common
