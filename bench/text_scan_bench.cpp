// Throughput of the scanning routines the booking-record readers call per line.
#include <benchmark/benchmark.h>

#include <string>

#include "text/text_search.h"
#include "text/text_stream_wrapper.h"

namespace {

using namespace kestrin::common;

// The line has a comma before every field except the first. For example, CsvLine(3) gives
// "FIELD0,FIELD1,FIELD2".
std::string CsvLine(int fields) {
  std::string line;
  for (int i = 0; i < fields; ++i) {
    if (i) line += ',';
    line += "FIELD" + std::to_string(i);
  }
  return line;
}

std::string Records(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "A04" + std::string(60 + i % 40, 'X') + "\r\n";
  return text;
}

void BM_FieldCount(benchmark::State& state) {
  const std::string line = CsvLine(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FieldCount(line, ','));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_FieldCount)->Arg(10)->Arg(100);

void BM_EveryFieldByStartAndAt(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const std::string line = CsvLine(fields);
  for (auto _ : state) {
    // Each field is found again through FieldStart and then read with FieldAt, with n running from
    // 1 to fields. No byte count is set here, so only the time per iteration is reported.
    for (int n = 1; n <= fields; ++n) benchmark::DoNotOptimize(FieldAt(line, FieldStart(line, n, ','), ','));
  }
}
BENCHMARK(BM_EveryFieldByStartAndAt)->Arg(10)->Arg(100);

void BM_NextTokenLoop(benchmark::State& state) {
  const std::string line = CsvLine(static_cast<int>(state.range(0)));
  std::string token;
  for (auto _ : state) {
    // The loop starts at position 1 and ends when NextToken sets pos to 0. The ';' in the
    // delimiter set never occurs in these lines.
    int pos = 1;
    do {
      NextToken(line, ",;", pos, token);
      benchmark::DoNotOptimize(token.data());
    } while (pos != 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_NextTokenLoop)->Arg(10)->Arg(100);

void BM_FindText(benchmark::State& state) {
  // The text holds only A04, X and CR LF before the appended word, so a search from position 1
  // finds "SchemaVersion" only after all 200 lines.
  const std::string text = Records(200) + "SchemaVersion";
  for (auto _ : state) benchmark::DoNotOptimize(FindText(text, "SchemaVersion", 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindText);

void BM_MatchMask(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MatchMask("TKT1234567890/ABC", "TKT*/@@@", false));
}
BENCHMARK(BM_MatchMask);

void BM_ReadLineMemoryStream(benchmark::State& state) {
  kestrin::platform::TMemoryStream stream(Records(1000));
  TTextStreamWrapper wrapper(stream);
  for (auto _ : state) {
    // The stream is rewound each round, and lines are read until the position reaches the stream's
    // size.
    stream.SetPosition(0);
    while (stream.Position() < stream.Size()) benchmark::DoNotOptimize(wrapper.ReadLine());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.Size());
}
BENCHMARK(BM_ReadLineMemoryStream);

void BM_ReadTokenMemoryStream(benchmark::State& state) {
  std::string text;
  // Tokens alternate their ending character: i = 0 gives "TOKEN0-" and i = 1 gives "TOKEN1/".
  for (int i = 0; i < 2000; ++i) text += "TOKEN" + std::to_string(i) + (i % 2 ? "/" : "-");
  kestrin::platform::TMemoryStream stream(text);
  TTextStreamWrapper wrapper(stream);
  for (auto _ : state) {
    stream.SetPosition(0);
    for (int i = 0; i < 2000; ++i) benchmark::DoNotOptimize(wrapper.ReadToken());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.Size());
}
BENCHMARK(BM_ReadTokenMemoryStream);

// The line ends a booking text is read with: a text whose lines already end
// with CR LF is only looked through (arg 0); one ended by LF (1) or CR CR LF
// (2) is copied with CR LF line ends.
void BM_WithCRLFLineEnds(benchmark::State& state) {
  const char* lineEnds[] = {"\r\n", "\n", "\r\r\n"};
  std::string text;
  // The benchmark argument, 0 to 2, picks which line end from lineEnds every line gets.
  for (int i = 0; i < 2000; ++i) text += "A04" + std::string(60 + i % 40, 'X') + lineEnds[state.range(0)];
  // As a load does: the copy only when some line end is no CR LF.
  for (auto _ : state)
    benchmark::DoNotOptimize(HasOnlyCRLFLineEnds(text) ? text.size() : WithCRLFLineEnds(text).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WithCRLFLineEnds)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
