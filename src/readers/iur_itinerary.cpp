#include "readers/iur_itinerary.h"

#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {

TIURM3Kind ClassifyIURM3ProductCode(std::string_view code) {
  if (code == "AIR") return TIURM3Kind::Air;
  if (code == "HHL" || code == "TTO") return TIURM3Kind::HHL;
  if (code == "HHX") return TIURM3Kind::HHX;
  if (code == "TUR") return TIURM3Kind::Tour;
  return TIURM3Kind::Other;
}

// ---- air ----

int32_t TIURArrivalDateAdjuster::Offset() const {
  if (value_.empty()) return 0;
  switch (value_.front()) {
    case '1': return 1;
    case '2': return 2;
    case '3': return 3;
    case '4': return -1;
    case '5': return -2;
    default: return 0;
  }
}

template <class T>
void TIURM3ItinDataAIR::LoadLineItems(TIURItemList<T>& list) {
  // A line read at the end of the text is empty, so the end stops the run too.
  for (std::string line = File().ReadLine(); !common::Trim(line).empty(); line = File().ReadLine()) {
    auto item = std::make_unique<T>();
    crs::LoadFixedText(line, *item);
    list.Add(std::move(item));
  }
}

void TIURM3ItinDataAIR::LoadData() {
  TIURM3ItinDataBase::LoadData();
  // The counters of seats and meals are kept as read: the blank lines end the runs.
  LoadLineItems(preReservedSeat_);
  LoadLineItems(specialMealRequest_);
  // The change-of-gauge blocks follow one another on one line.
  for (int32_t i = 0; i < cogCounter_; ++i) {
    auto cog = std::make_unique<TIURCOGInfo>();
    crs::LoadFixedLayout(File(), *cog);
    cogInfo_.Add(std::move(cog));
  }
  File().SkipLine();
}

}  // namespace kestrin::readers
