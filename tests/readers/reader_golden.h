#pragma once
// The check every reader's tests share: a booking fixture and its golden
// TWPNR. The fixture is loaded by the reader factory and written; the TWPNR
// must equal the golden byte for byte. The TWPNR is then loaded back, written
// again and compared once more. Finally every prefix of the fixture (and of
// the golden TWPNR; of a long text the prefixes cut at its line ends and at
// spread offsets) must load or fail with a clear error: an exception with a
// message, never a crash, a programming error (std::logic_error and its
// kind) or an exception of another type.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace kestrin::testing {

// The reader of type (detected from the content for crsNone), loaded from
// bytes; onCreated (when given) runs before the load, as the pipeline's does.
inline std::unique_ptr<crs::TCRSFile> LoadBooking(const std::string& bytes, crs::TCRSType type = crs::crsNone,
                                                  const crs::TCRSFileCreatedEvent& onCreated = {}) {
  platform::TMemoryStream stream(bytes);
  if (!onCreated) return crs::TCrsFileFactoryEx::CreateFile(stream, type);
  crs::TCRSFileClass fileClass = type != crs::crsNone ? crs::TCrsFileFactoryEx::GetFileClass(type)
                                                      : crs::TCrsFileFactoryEx::GetFileClassOf(stream);
  return crs::TCrsFileFactory::CreateCRSFile(fileClass, stream, {}, onCreated);
}

// The booking loaded as LoadBooking does, as the file class T of its reader;
// a test failure ("not read as <what>") and nullptr when another reader took it.
template <class T>
std::unique_ptr<T> LoadBookingAs(const std::string& bytes, const std::string& what, crs::TCRSType type = crs::crsNone) {
  std::unique_ptr<crs::TCRSFile> file = LoadBooking(bytes, type);
  auto* typed = dynamic_cast<T*>(file.get());
  EXPECT_NE(typed, nullptr) << "not read as " << what;
  if (typed == nullptr) return nullptr;
  (void)file.release();
  return std::unique_ptr<T>(typed);
}

// The prefix lengths tried: every one of a text up to 4096 bytes; of a
// longer one the first 256, every cut just before and after a line end, and
// 50 spread over the whole.
inline std::vector<std::size_t> PrefixLengths(const std::string& bytes) {
  constexpr std::size_t kEveryPrefixUpTo = 4096;
  std::set<std::size_t> lengths;
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const bool lineEnd = bytes[length] == '\r' || bytes[length] == '\n' ||
                         (length > 0 && (bytes[length - 1] == '\r' || bytes[length - 1] == '\n'));
    if (bytes.size() <= kEveryPrefixUpTo || length < 256 || lineEnd) lengths.insert(length);
  }
  for (std::size_t i = 0; i < 50; ++i) lengths.insert(bytes.size() * i / 50);
  return {lengths.begin(), lengths.end()};
}

// Every prefix of bytes (shorter than the whole; see PrefixLengths) loads and
// writes, or fails with a clear error.
inline void ExpectEveryPrefixLoadsOrFailsClearly(const std::string& bytes, crs::TCRSType type,
                                                 const crs::TCRSFileCreatedEvent& onCreated = {}) {
  for (std::size_t length : PrefixLengths(bytes)) {
    const std::string prefix = bytes.substr(0, length);
    try {
      std::unique_ptr<crs::TCRSFile> file = LoadBooking(prefix, type, onCreated);
      file->AsXML();
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "prefix of " << length << " bytes: programming error: " << e.what();
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "prefix of " << length << " bytes: out of memory";
    } catch (const std::exception& e) {
      EXPECT_STRNE(e.what(), "") << "prefix of " << length << " bytes";
    } catch (...) {
      ADD_FAILURE() << "prefix of " << length << " bytes: an exception of no known type";
    }
  }
}

// The whole check for one fixture (names under tests/fixtures). type: the
// reader's type (crsNone: detected from the content as the pipeline does).
// onCreated: run on each file before its load (a reader whose dates without
// a year follow the file's date sets that date here).
inline void ExpectReaderMatchesGolden(const std::string& fixture, const std::string& golden,
                                      crs::TCRSType type = crs::crsNone,
                                      const crs::TCRSFileCreatedEvent& onCreated = {}) {
  SCOPED_TRACE(fixture);
  const std::string bytes = ReadFixture(fixture);
  const std::string expected = ReadFixture(golden);

  std::unique_ptr<crs::TCRSFile> file = LoadBooking(bytes, type, onCreated);
  const std::string written = file->AsXML();
  EXPECT_EQ(written, expected) << "the TWPNR differs from " << golden;

  std::unique_ptr<crs::TCRSFile> reloaded = LoadBooking(written, type, onCreated);
  EXPECT_EQ(reloaded->GetCRSType(), file->GetCRSType());
  EXPECT_EQ(reloaded->AsXML(), written) << "the TWPNR changes when loaded back and written again";

  const crs::TCRSType readerType = file->GetCRSType();
  ExpectEveryPrefixLoadsOrFailsClearly(bytes, readerType, onCreated);
  ExpectEveryPrefixLoadsOrFailsClearly(expected, readerType, onCreated);
}

}  // namespace kestrin::testing
