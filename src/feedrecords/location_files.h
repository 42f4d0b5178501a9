#pragma once
// The files of a watched folder: name, size and the two file times, as the
// booking-file processor lists, sorts and sends them (the stream form is a
// wire format), and the variant whose entries carry a state byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "encoding/streamable.h"
#include "platform/date_time.h"

namespace kestrin::common {

class TLocationFiles;

// One file of a folder listing. Its stream form: CreationTime (8), Name
// (string), LastWriteTime (8), Size (4, signed 32-bit).
class TLocationFile : public TStreamable {
 public:
  TLocationFile() = default;
  ~TLocationFile() override = default;
  TLocationFile(const TLocationFile&) = delete;
  TLocationFile& operator=(const TLocationFile&) = delete;

  platform::TDateTime CreationTime = 0;
  platform::TDateTime LastWriteTime = 0;
  // The file name without folder.
  std::string Name;
  // The file size in bytes; sent as a signed 32-bit value, clamped to its range.
  int64_t Size = 0;

  // The list that holds this entry, or null.
  TLocationFiles* Owner() const { return owner_; }
  // Moves the entry from its list to owner's list (appended); the entry must
  // belong to a list, and owner must not be null.
  void SetOwner(TLocationFiles* owner);
  // Copies the times, name and size (and the state between two Ex entries).
  virtual void Assign(const TLocationFile& source);

  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;

 private:
  friend class TLocationFiles;
  TLocationFiles* owner_ = nullptr;
};

// A listed file with a state byte whose values the list's user defines.
class TLocationFileEx : public TLocationFile {
 public:
  uint8_t State = 0;

  void Assign(const TLocationFile& source) override;
  // The entry's fields, then State as an unsigned 16-bit word.
  void LoadFromStream(ThvStreamInt& reader) override;
  void SaveToStream(ThvStreamInt& writer) override;
};

// An owning list of listed files, in insertion order until sorted. Stream
// form: the count as a signed 32-bit integer, then each entry.
class TLocationFiles : public TStreamable {
 public:
  TLocationFiles() = default;
  ~TLocationFiles() override;
  TLocationFiles(const TLocationFiles&) = delete;
  TLocationFiles& operator=(const TLocationFiles&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // The entry at index; raises std::out_of_range.
  TLocationFile& Items(int index) const;
  // A new entry of the list's item class, appended.
  TLocationFile& NewItem();
  // A new entry with these values, appended.
  TLocationFile& Add(const std::string& name, int64_t size, platform::TDateTime creationTime,
                     platform::TDateTime lastWriteTime);
  // Frees every entry, from the last to the first.
  void Clear();
  // Clear, then a new entry per source entry taking over its values.
  void Assign(const TLocationFiles& source);
  // Removes the entry at index and hands it to the caller (its owner is cleared).
  std::unique_ptr<TLocationFile> Extract(int index);
  // Appends an entry made elsewhere and takes it over.
  TLocationFile& Adopt(std::unique_ptr<TLocationFile> item);

  // Ascending (oldest first) by LastWriteTime, then CreationTime, then Name
  // ignoring case; descending is the exact reverse. Times within one
  // millisecond count as equal.
  void Sort(bool descending);
  // Ascending by Name ignoring case, then LastWriteTime, then CreationTime.
  void SortByName();

  // Reads a count, then that many entries appended to those already held; a
  // count that cannot fit in the bytes left raises EReadError first.
  void LoadFromStream(ThvStreamInt& reader) override;
  // Writes the count, then each entry in list order.
  void SaveToStream(ThvStreamInt& writer) override;

 protected:
  // A new, unattached entry of the list's item class.
  virtual std::unique_ptr<TLocationFile> CreateItem() const { return std::make_unique<TLocationFile>(); }
  // The fewest bytes one entry takes in the stream.
  virtual int64_t MinItemSize() const { return 22; }

 private:
  friend class TLocationFile;
  std::unique_ptr<TLocationFile> Release(TLocationFile& item);

  std::vector<std::unique_ptr<TLocationFile>> items_;
};

// A listing whose entries carry a state.
class TLocationFilesEx : public TLocationFiles {
 public:
  TLocationFileEx& ItemsEx(int index) const { return static_cast<TLocationFileEx&>(Items(index)); }
  // A new entry with these values and the state, appended.
  TLocationFileEx& AddEx(const std::string& name, int64_t size, platform::TDateTime creationTime,
                         platform::TDateTime lastWriteTime, uint8_t state);

 protected:
  std::unique_ptr<TLocationFile> CreateItem() const override { return std::make_unique<TLocationFileEx>(); }
  int64_t MinItemSize() const override { return 24; }
};

// -1, 0 or 1: a and b in the order Sort(false) gives them.
int CompareLocationFiles(const TLocationFile& a, const TLocationFile& b);
// -1, 0 or 1: a and b in the order SortByName gives them.
int CompareLocationFilesByName(const TLocationFile& a, const TLocationFile& b);

}  // namespace kestrin::common
