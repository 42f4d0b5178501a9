#pragma once
// Whole-stream bzip2 compression of binary payloads (listings, extracted
// files, captured datasets, logs). The output is a standard bzip2 stream.
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/stream.h"

namespace kestrin::common {

// A failure of the bzip2 library ("BZ_DATA_ERROR_MAGIC", "BZ_UNEXPECTED_EOF",
// ...), of the destination ("BZip2: I/O Error") or of the output limit.
class EBZip2Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told after each library call how many input bytes were consumed so far
// (the low 32 bits).
using TBZip2Progress = std::function<void(uint32_t bytesIn)>;

// The block-size index every caller passes: bzip2 block size 5 (500 000 bytes).
inline constexpr uint8_t kBZip2BlockSizeIndex = 4;
// The most a decompression writes unless told otherwise: far above any real
// payload, low enough that a hostile stream cannot exhaust memory.
inline constexpr int64_t kDefaultMaxDecompressedSize = int64_t{1} << 30;

// The work buffer size in kilobytes for a source of sourceSize bytes.
int BZip2BufferKB(int64_t sourceSize);

// Compresses the whole of source (from its first byte, whatever its position)
// and appends the bzip2 stream at dest's position. blockSizeIndex 0..8 selects
// block size 1..9; bufferKB <= 0 chooses the buffer from the source size. An
// empty source writes nothing. Raises EBZip2Error.
void CompressStream(platform::TStream& source, platform::TStream& dest, uint8_t blockSizeIndex = kBZip2BlockSizeIndex,
                    int bufferKB = 0, const TBZip2Progress& progress = {});

// Decompresses the bzip2 stream starting at source's first byte and appends
// the data at dest's position; bytes after the stream's end are ignored. An
// empty source writes nothing. Raises EBZip2Error: "BZ_DATA_ERROR_MAGIC" for
// input that is not bzip2, "BZ_UNEXPECTED_EOF" for input cut short, and a
// limit error when the output would exceed maxOutput bytes. dest keeps what
// was written before a failure.
void DecompressStream(platform::TStream& source, platform::TStream& dest, int bufferKB = 0,
                      const TBZip2Progress& progress = {}, int64_t maxOutput = kDefaultMaxDecompressedSize);

}  // namespace kestrin::common
