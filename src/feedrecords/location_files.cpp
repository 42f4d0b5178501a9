/*
 * Keeps lists of files seen in a location; each list owns its entries through unique_ptr and each
 * entry points back to its list. Entries compare by write time, creation time and name, or by name
 * first, with times within a millisecond treated as equal and names compared without ASCII case;
 * the lists sort with these. Lists write themselves as a count followed by each entry's fields,
 * and the Ex entry adds a state word. Moving an entry between lists goes through Release on the
 * old list and Adopt on the new one, which keeps owner_ in step.
 */
#include "feedrecords/location_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrin::common {

namespace {

// Two date-time values within one millisecond count as equal.
int CompareTimes(platform::TDateTime a, platform::TDateTime b) {
  // TDateTime counts days, so 1 / kMSecsPerDay is one millisecond. Equality here is not
  // transitive: at 0, 0.6 and 1.2 ms the neighbours are equal but the ends are not.
  if (std::fabs(a - b) < 1.0 / platform::kMSecsPerDay) return 0;
  return a < b ? -1 : 1;
}

// Letter case is ignored for ASCII letters, as file names are compared here.
int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A size outside 32 bits is clamped, not wrapped: 5 GiB is written as 2147483647.
int32_t WireSize(int64_t size) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(size, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int CompareLocationFiles(const TLocationFile& a, const TLocationFile& b) {
  if (int c = CompareTimes(a.LastWriteTime, b.LastWriteTime)) return c;
  if (int c = CompareTimes(a.CreationTime, b.CreationTime)) return c;
  return CompareText(a.Name, b.Name);
}

int CompareLocationFilesByName(const TLocationFile& a, const TLocationFile& b) {
  if (int c = CompareText(a.Name, b.Name)) return c;
  if (int c = CompareTimes(a.LastWriteTime, b.LastWriteTime)) return c;
  return CompareTimes(a.CreationTime, b.CreationTime);
}

// --- TLocationFile

void TLocationFile::SetOwner(TLocationFiles* owner) {
  // Same owner, both null included, is a no-op; an entry outside any list, or leaving for no list,
  // raises.
  if (owner == owner_) return;
  if (owner_ == nullptr || owner == nullptr) throw std::logic_error("A listed file moves only between two lists");
  // Release removes the entry from the old list and Adopt appends it, so it ends up last in the
  // new list.
  owner->Adopt(owner_->Release(*this));
}

// Only the four data fields are copied; owner_ stays as it is.
void TLocationFile::Assign(const TLocationFile& source) {
  CreationTime = source.CreationTime;
  Name = source.Name;
  LastWriteTime = source.LastWriteTime;
  Size = source.Size;
}

// The field order must match SaveToStream exactly.
void TLocationFile::LoadFromStream(ThvStreamInt& reader) {
  CreationTime = reader.ReadDateTime();
  Name = reader.ReadString();
  LastWriteTime = reader.ReadDateTime();
  Size = reader.ReadInteger();
}

void TLocationFile::SaveToStream(ThvStreamInt& writer) {
  writer.WriteDateTime(CreationTime);
  writer.WriteString(Name);
  writer.WriteDateTime(LastWriteTime);
  writer.WriteInteger(WireSize(Size));
}

void TLocationFileEx::Assign(const TLocationFile& source) {
  TLocationFile::Assign(source);
  // State is copied only from another Ex entry; otherwise this entry keeps its own.
  if (const auto* ex = dynamic_cast<const TLocationFileEx*>(&source)) State = ex->State;
}

void TLocationFileEx::LoadFromStream(ThvStreamInt& reader) {
  TLocationFile::LoadFromStream(reader);
  // Only the low byte of the word is kept: 0x0102 becomes 2.
  State = static_cast<uint8_t>(reader.ReadWord());
}

void TLocationFileEx::SaveToStream(ThvStreamInt& writer) {
  TLocationFile::SaveToStream(writer);
  writer.WriteWord(State);
}

// --- TLocationFiles

TLocationFiles::~TLocationFiles() { Clear(); }

TLocationFile& TLocationFiles::Items(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

// Goes through CreateItem, so a derived list gets its own entry class.
TLocationFile& TLocationFiles::NewItem() { return Adopt(CreateItem()); }

TLocationFile& TLocationFiles::Add(const std::string& name, int64_t size, platform::TDateTime creationTime,
                                   platform::TDateTime lastWriteTime) {
  TLocationFile& item = NewItem();
  item.Name = name;
  // The full 64-bit size is kept in memory and clamped only when written.
  item.Size = size;
  item.CreationTime = creationTime;
  item.LastWriteTime = lastWriteTime;
  return item;
}

void TLocationFiles::Clear() {
  while (!items_.empty()) items_.pop_back();
}

// Without the self check, Clear would empty the source before copying. New entries come from this
// list's CreateItem, so an Ex state carries over only into Ex entries.
void TLocationFiles::Assign(const TLocationFiles& source) {
  if (&source == this) return;
  Clear();
  for (const auto& item : source.items_) NewItem().Assign(*item);
}

std::unique_ptr<TLocationFile> TLocationFiles::Extract(int index) {
  (void)Items(index);  // raises std::out_of_range
  // By position: taking the entries from the end of a long listing costs
  // nothing per entry.
  const auto it = items_.begin() + index;
  // The returned entry has no owner; the caller now owns it.
  std::unique_ptr<TLocationFile> out = std::move(*it);
  items_.erase(it);
  out->owner_ = nullptr;
  return out;
}

// The only place where owner_ is set to a list; a null item raises before anything changes.
TLocationFile& TLocationFiles::Adopt(std::unique_ptr<TLocationFile> item) {
  if (!item) throw std::invalid_argument("No listed file to add");
  item->owner_ = this;
  items_.push_back(std::move(item));
  return *items_.back();
}

std::unique_ptr<TLocationFile> TLocationFiles::Release(TLocationFile& item) {
  // Found by address, with a linear search over the list.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == &item; });
  if (it == items_.end()) throw std::logic_error("Listed file not in this list");
  std::unique_ptr<TLocationFile> out = std::move(*it);
  items_.erase(it);
  out->owner_ = nullptr;
  return out;
}

// The comparison is tolerant (times within a millisecond are equal), so it is
// not a strict weak order; a merge sort stays within bounds with any comparison.
void TLocationFiles::Sort(bool descending) {
  // stable_sort keeps entries that compare equal in their current order; descending reverses the
  // comparison but not the order of ties.
  std::stable_sort(items_.begin(), items_.end(), [descending](const auto& a, const auto& b) {
    const int c = CompareLocationFiles(*a, *b);
    return descending ? c > 0 : c < 0;
  });
}

void TLocationFiles::SortByName() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return CompareLocationFilesByName(*a, *b) < 0; });
}

void TLocationFiles::LoadFromStream(ThvStreamInt& reader) {
  const int32_t count = reader.ReadInteger();
  // A zero or negative count reads as no entries; the list is not cleared first, so loaded entries
  // are appended after any already present.
  if (count <= 0) return;
  // The count is bounded by the bytes left before any entry is created.
  reader.CheckCount(count, MinItemSize());
  for (int32_t i = 0; i < count; ++i) {
    auto item = CreateItem();
    item->LoadFromStream(reader);
    Adopt(std::move(item));
  }
}

void TLocationFiles::SaveToStream(ThvStreamInt& writer) {
  writer.WriteInteger(Count());
  for (const auto& item : items_) item->SaveToStream(writer);
}

TLocationFileEx& TLocationFilesEx::AddEx(const std::string& name, int64_t size, platform::TDateTime creationTime,
                                         platform::TDateTime lastWriteTime, uint8_t state) {
  // Add builds the entry through CreateItem, so the cast relies on that creating TLocationFileEx
  // entries.
  auto& item = static_cast<TLocationFileEx&>(Add(name, size, creationTime, lastWriteTime));
  item.State = state;
  return item;
}

}  // namespace kestrin::common
