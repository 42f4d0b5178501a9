#pragma once
// A list of 32-bit integers, as the booking model publishes integer lists.
#include <cstdint>
#include <vector>

namespace kestrin::common {

class TIntList {
 public:
  // Appends value; answers its index.
  int Add(int32_t value);
  // The value at index; raises std::out_of_range.
  int32_t Items(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<int32_t> items_;
};

}  // namespace kestrin::common
