/*
 * Compresses and decompresses whole streams with the bzip2 library's low-level bz_stream calls,
 * reading the source from its start in fixed-size buffers and writing each produced chunk to the
 * destination. The buffer size is given in KB or chosen from the source size by BZip2BufferKB.
 * Failure codes become EBZip2Error carrying the library's code name, and guard objects end the
 * library state however a function leaves. Decompression also caps the total output at maxOutput
 * bytes.
 */
#include "encoding/compression.h"

#include <bzlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestrin::common {

using platform::TStream;

namespace {

// Raises the library's name for a failure code; 0 to 4 are success.
void Check(int code) {
  if (code >= BZ_OK && code <= BZ_STREAM_END) return;
  switch (code) {
    case BZ_SEQUENCE_ERROR: throw EBZip2Error("BZ_SEQUENCE_ERROR");
    case BZ_PARAM_ERROR: throw EBZip2Error("BZ_PARAM_ERROR");
    case BZ_MEM_ERROR: throw EBZip2Error("BZ_MEM_ERROR");
    case BZ_DATA_ERROR: throw EBZip2Error("BZ_DATA_ERROR");
    case BZ_DATA_ERROR_MAGIC: throw EBZip2Error("BZ_DATA_ERROR_MAGIC");
    case BZ_IO_ERROR: throw EBZip2Error("BZ_IO_ERROR");
    case BZ_UNEXPECTED_EOF: throw EBZip2Error("BZ_UNEXPECTED_EOF");
    case BZ_OUTBUFF_FULL: throw EBZip2Error("BZ_OUTBUFF_FULL");
    case BZ_CONFIG_ERROR: throw EBZip2Error("BZ_CONFIG_ERROR");
    default: throw EBZip2Error("BZ_UNKNOWN_ERROR");
  }
}

void WriteChunk(TStream& dest, const char* data, std::size_t n) {
  if (n == 0) return;
  // A short write raises, because the rest of the chunk would otherwise be lost from the output.
  if (dest.Write(data, n) != n) throw EBZip2Error("BZip2: I/O Error");
}

std::size_t BufferBytes(int bufferKB, int64_t sourceSize) {
  // A bufferKB of zero or less lets the source size choose the buffer.
  int kb = bufferKB > 0 ? bufferKB : BZip2BufferKB(sourceSize);
  return static_cast<std::size_t>(kb) * 1024;
}

// Ends the library's stream state on every way out.
struct CompressGuard {
  bz_stream* s;
  ~CompressGuard() { BZ2_bzCompressEnd(s); }
};
struct DecompressGuard {
  bz_stream* s;
  ~DecompressGuard() { BZ2_bzDecompressEnd(s); }
};

}  // namespace

int BZip2BufferKB(int64_t sourceSize) {
  // The source size in 4096-byte units picks a doubling step, from 64 KB below 96 units up to 2048
  // KB from 1536 units on. For example, a 1 MiB source is 256 units, which gives 256 KB.
  int64_t units = sourceSize / 4096;
  if (units < 96) return 64;
  if (units < 192) return 128;
  if (units < 384) return 256;
  if (units < 768) return 512;
  if (units < 1536) return 1024;
  return 2048;
}

void CompressStream(TStream& source, TStream& dest, uint8_t blockSizeIndex, int bufferKB,
                    const TBZip2Progress& progress) {
  const int64_t size = source.Size();
  // An empty source writes nothing, not even a bzip2 header, and an empty compressed source
  // likewise decompresses to nothing.
  if (size == 0) return;
  const std::size_t bufSize = BufferBytes(bufferKB, size);
  std::vector<char> in(bufSize), out(bufSize);
  source.SetPosition(0);
  bz_stream strm;
  std::memset(&strm, 0, sizeof strm);
  // blockSizeIndex 0 to 8 becomes the library's block size 1 to 9; verbosity 0 and work factor 0
  // take the library's defaults.
  Check(BZ2_bzCompressInit(&strm, blockSizeIndex + 1, 0, 0));
  CompressGuard guard{&strm};

  auto run = [&](int action) {
    // Each call hands the library a fresh, full output buffer and writes out whatever it produced.
    // Progress reports the low 32 bits of the total input consumed.
    strm.next_out = out.data();
    strm.avail_out = static_cast<unsigned>(bufSize);
    int code = BZ2_bzCompress(&strm, action);
    Check(code);
    WriteChunk(dest, out.data(), bufSize - strm.avail_out);
    if (progress) progress(strm.total_in_lo32);
    return code;
  };

  while (source.Position() < size) {
    std::size_t got = source.Read(in.data(), bufSize);
    if (got == 0) break;
    strm.next_in = in.data();
    strm.avail_in = static_cast<unsigned>(got);
    while (strm.avail_in > 0) run(BZ_RUN);
  }
  // BZ_FINISH is repeated because the library answers BZ_FINISH_OK while compressed output is
  // still left to flush.
  while (run(BZ_FINISH) != BZ_STREAM_END) {}
}

void DecompressStream(TStream& source, TStream& dest, int bufferKB, const TBZip2Progress& progress, int64_t maxOutput) {
  const int64_t size = source.Size();
  if (size == 0) return;
  const std::size_t bufSize = BufferBytes(bufferKB, size);
  std::vector<char> in(bufSize), out(bufSize);
  source.SetPosition(0);
  bz_stream strm;
  std::memset(&strm, 0, sizeof strm);
  Check(BZ2_bzDecompressInit(&strm, 0, 0));
  DecompressGuard guard{&strm};

  int64_t written = 0;
  // lastRead starts non-zero so that the first pass, before any read, is not taken for the end of
  // the input.
  std::size_t lastRead = 1;
  bool ended = false;
  while (!ended) {
    strm.next_out = out.data();
    strm.avail_out = static_cast<unsigned>(bufSize);
    do {
      if (strm.avail_in == 0) {
        lastRead = source.Read(in.data(), bufSize);
        strm.next_in = in.data();
        strm.avail_in = static_cast<unsigned>(lastRead);
      }
      int code = BZ2_bzDecompress(&strm);
      Check(code);
      if (progress) progress(strm.total_in_lo32);
      if (code == BZ_STREAM_END) {
        ended = true;
        break;
      }
      // With the source exhausted and output space still free, no stream end can come, so the data
      // is cut short.
      if (lastRead == 0 && strm.avail_out > 0) throw EBZip2Error("BZ_UNEXPECTED_EOF");
    } while (strm.avail_out > 0);
    const std::size_t produced = bufSize - strm.avail_out;
    // The limit is checked before the chunk is written, so dest never receives more than maxOutput
    // bytes in all.
    if (written + static_cast<int64_t>(produced) > maxOutput) {
      throw EBZip2Error("BZip2: decompressed data exceeds the limit of " + std::to_string(maxOutput) + " bytes");
    }
    WriteChunk(dest, out.data(), produced);
    written += static_cast<int64_t>(produced);
  }
}

}  // namespace kestrin::common
