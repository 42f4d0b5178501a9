#pragma once
// The check every reader's tests share: a booking fixture and its golden
// TWPNR. The fixture is loaded by the reader factory and written; the TWPNR
// must equal the golden byte for byte. The TWPNR is then loaded back, written
// again and compared once more. Finally every prefix of the fixture (and of
// the golden TWPNR) must load or fail with a clear error: an exception with a
// message, never a crash, a programming error (std::logic_error and its
// kind) or an exception of another type.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace kestrin::testing {

// The reader of type (detected from the content for crsNone), loaded from bytes.
inline std::unique_ptr<crs::TCRSFile> LoadBooking(const std::string& bytes, crs::TCRSType type = crs::crsNone) {
  platform::TMemoryStream stream(bytes);
  return crs::TCrsFileFactoryEx::CreateFile(stream, type);
}

// Every prefix of bytes (shorter than the whole) loads and writes, or fails
// with a clear error.
inline void ExpectEveryPrefixLoadsOrFailsClearly(const std::string& bytes, crs::TCRSType type) {
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::string prefix = bytes.substr(0, length);
    try {
      std::unique_ptr<crs::TCRSFile> file = LoadBooking(prefix, type);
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
inline void ExpectReaderMatchesGolden(const std::string& fixture, const std::string& golden,
                                      crs::TCRSType type = crs::crsNone) {
  SCOPED_TRACE(fixture);
  const std::string bytes = ReadFixture(fixture);
  const std::string expected = ReadFixture(golden);

  std::unique_ptr<crs::TCRSFile> file = LoadBooking(bytes, type);
  const std::string written = file->AsXML();
  EXPECT_EQ(written, expected) << "the TWPNR differs from " << golden;

  std::unique_ptr<crs::TCRSFile> reloaded = LoadBooking(written, type);
  EXPECT_EQ(reloaded->GetCRSType(), file->GetCRSType());
  EXPECT_EQ(reloaded->AsXML(), written) << "the TWPNR changes when loaded back and written again";

  const crs::TCRSType readerType = file->GetCRSType();
  ExpectEveryPrefixLoadsOrFailsClearly(bytes, readerType);
  ExpectEveryPrefixLoadsOrFailsClearly(expected, readerType);
}

}  // namespace kestrin::testing
