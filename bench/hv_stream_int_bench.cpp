// Encode and decode speed of the binary stream encoding: short and long
// strings and variable integers, the shapes every stored record is made of.
#include <benchmark/benchmark.h>

#include <string>

#include "encoding/hv_stream_int.h"

namespace {

using kestrin::common::ThvStreamInt;
using kestrin::platform::TMemoryStream;

// Each timed round writes or reads this many values, and the items-per-second figure counts them.
constexpr int kValuesPerRound = 1000;

void BM_WriteString(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  TMemoryStream stream;
  ThvStreamInt writer(stream);
  for (auto _ : state) {
    // The stream is rewound every round, so each round writes from the start of the stream and not
    // after the bytes of the rounds before it.
    stream.SetPosition(0);
    for (int i = 0; i < kValuesPerRound; ++i) writer.WriteString(text);
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
  // Only the string's characters are counted as bytes, not whatever else the encoding adds. For
  // example, Arg(100) counts 100 × 1000 = 100,000 bytes per round.
  state.SetBytesProcessed(state.iterations() * kValuesPerRound * state.range(0));
}
BENCHMARK(BM_WriteString)->Arg(8)->Arg(100)->Arg(4096);

void BM_ReadString(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  TMemoryStream stream;
  ThvStreamInt io(stream);
  // The stream is filled once, outside the timed loop. Each round then rewinds and reads back the
  // same 1000 strings that were written.
  for (int i = 0; i < kValuesPerRound; ++i) io.WriteString(text);
  for (auto _ : state) {
    stream.SetPosition(0);
    for (int i = 0; i < kValuesPerRound; ++i) benchmark::DoNotOptimize(io.ReadString());
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
  state.SetBytesProcessed(state.iterations() * kValuesPerRound * state.range(0));
}
BENCHMARK(BM_ReadString)->Arg(8)->Arg(100)->Arg(4096);

// Values that take each tag width in turn.
const int64_t kVarInts[] = {0, 100, -5000, 40000, -3000000000LL, 1LL << 40};

void BM_WriteVarInt(benchmark::State& state) {
  TMemoryStream stream;
  ThvStreamInt writer(stream);
  for (auto _ : state) {
    stream.SetPosition(0);
    // With i % 6 the 1000 values cycle through kVarInts 166 full times and then take the first
    // four (0, 100, -5000, 40000), so every tag width is written.
    for (int i = 0; i < kValuesPerRound; ++i) writer.WriteVarInt(kVarInts[i % 6]);
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
}
BENCHMARK(BM_WriteVarInt);

void BM_ReadVarInt(benchmark::State& state) {
  TMemoryStream stream;
  ThvStreamInt io(stream);
  // The same sequence is written once here, so the reads decode the same widths in the same order.
  for (int i = 0; i < kValuesPerRound; ++i) io.WriteVarInt(kVarInts[i % 6]);
  for (auto _ : state) {
    stream.SetPosition(0);
    for (int i = 0; i < kValuesPerRound; ++i) benchmark::DoNotOptimize(io.ReadVarInt());
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
}
BENCHMARK(BM_ReadVarInt);

}  // namespace
