#include "readers/iur_remarks.h"

#include <algorithm>
#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {

// ---- MF ----

std::string TIURMFPassengerEmailDeliveryAddress::WithoutHashes(crs::TCRSFile& /*file*/,
                                                               const TIURMFPassengerEmailDeliveryAddress& /*record*/,
                                                               std::string_view text) {
  std::string address(text);
  std::erase(address, '#');
  return common::Trim(address);
}

}  // namespace kestrin::readers
