#pragma once
// The engine side of a capture job runs in a process of its own, so that
// what a request or an engine library does there (a crash, an abort, a
// library loaded, memory used up) ends that job alone. The kestrin program
// is that process when started with kCaptureWorkerSwitch: it reads its job
// on kWorkerJobFd, runs it through the job's data source (the text checks
// and read-only transactions included) and writes the capture's log lines,
// datasets and end on kWorkerResultFd (capture_worker_protocol.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::datafeed {

// The switch that makes the kestrin program a capture job's worker.
inline constexpr std::string_view kCaptureWorkerSwitch = "--capture-worker";

// The worker's descriptors: its job (and later a cancel) comes in on the
// first, its results go out on the second. Its standard input and output
// are /dev/null; its standard error is the service's.
inline constexpr int kWorkerJobFd = 3;
inline constexpr int kWorkerResultFd = 4;

// A worker whose service is gone (its end of the job pipe closed, however
// the service ended) cancels its capture, which ends the query on the
// server, and ends itself and its process group at most this long after.
inline constexpr int64_t kWorkerServiceGoneGraceMs = 5000;

// The folder of a worker's temporary files is named in its environment
// under kWorkerTempVariable (besides TMPDIR and the engines' own names),
// and its name begins with kWorkerTempPrefix. The service removes it after
// the job; a worker whose service is gone removes it itself.
inline constexpr const char* kWorkerTempVariable = "KESTRIN_CAPTURE_TEMP";
inline constexpr std::string_view kWorkerTempPrefix = "kestrin-capture-";

// The resident memory a worker may take before the service ends it. A
// job's results take at most 62 MiB and the table being captured 48 MiB
// more; the engines need room of their own. The sanitizer builds keep
// shadow memory beside every byte, so there the bound is larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRIN_CAPTURE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRIN_CAPTURE_SANITIZED 1
#endif
#endif
#if defined(KESTRIN_CAPTURE_SANITIZED)
inline constexpr int64_t kCaptureWorkerMemoryLimit = int64_t{3} << 30;
#else
inline constexpr int64_t kCaptureWorkerMemoryLimit = int64_t{1} << 30;
#endif
// The bound the kernel keeps on the worker's data (heap and private
// mappings), past which its allocations fail: a wall behind the resident
// bound, which the service checks only every few milliseconds. Not set in
// the sanitizer builds, whose shadow memory alone is terabytes of address
// space.
inline constexpr int64_t kCaptureWorkerDataLimit = int64_t{4} << 30;

// The program a capture job's engine side runs in: its file and arguments.
struct TCaptureWorkerProgram {
  std::string Path;
  std::vector<std::string> Args;
  bool Empty() const { return Path.empty(); }
};

// The worker program of the capture processors made from now on. The
// kestrin program sets itself before anything else, so the service always
// runs an engine's side of a job in a worker process; none (the default)
// runs it in the calling process, which only tests do (they step a
// processor by hand, and run the engines in the test program).
void SetDefaultCaptureWorker(TCaptureWorkerProgram program);
TCaptureWorkerProgram DefaultCaptureWorker();

// The body of the worker process (the program's main calls it for
// kCaptureWorkerSwitch); answers the exit status.
int RunCaptureWorker();

}  // namespace kestrin::datafeed
