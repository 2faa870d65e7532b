// Cloud tree speed, for the embedded file and (when MENSARO_TEST_PG_URL names a
// server) PostgreSQL:
//   SetGetLargeText        set and get of a 1 MB text
//   InboxPushThenReadWhole 1,000 small records pushed into one inbox, then the
//                          inbox read whole
//   CrossProcessObserve    from a write in another process to this process's
//                          observer (the other process is this program, run
//                          with --writer, told what to write through a pipe)

#include "platform/cloud/cloud_database.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

extern char** environ;

namespace mensaro::cloud {
namespace {

struct BenchBackend {
  std::string name;
  CloudLocation location;
};

// The registered benchmarks keep pointers to the elements' locations, so the list must be complete
// before the first registration: a later push_back could move the elements.
std::vector<BenchBackend>& backends() {
  static std::vector<BenchBackend> list;
  return list;
}

// Turns the asynchronous write into a blocking one. The callback uses this frame's promise by
// reference, so the function must stay until it has run; the write's result is not looked at.
void waitWrite(const CloudRef& ref, const CloudValue& value) {
  std::promise<void> done;
  ref.setValue(value, [&](auto) { done.set_value(); });
  done.get_future().wait();
}

// Blocks like waitWrite. A read that brings no snapshot gives a default CloudValue, which the
// callers' checks for text or a map then turn into a benchmark error.
CloudValue readWait(const CloudRef& ref) {
  std::promise<CloudValue> done;
  ref.getValue([&](auto, auto snapshot) {
    done.set_value(snapshot ? snapshot->value() : CloudValue());
  });
  return done.get_future().get();
}

void SetGetLargeText(benchmark::State& state, const CloudLocation* location) {
  auto database = CloudDatabase::open(*location);
  CloudRef ref = database->reference().child("bench").child("large");
  std::string text(1 << 20, 'm');
  std::int64_t round = 0;
  for (auto _ : state) {
    // The first letter cycles through a to z: round 0 writes 'a', round 25 'z', round 26 'a'
    // again. Two writes in a row therefore differ, while the length stays at 1,048,576 bytes.
    text[0] = static_cast<char>('a' + round++ % 26);  // a new value each time
    waitWrite(ref, text);
    CloudValue back = readWait(ref);
    if (back.text() == nullptr || back.text()->size() != text.size()) {
      state.SkipWithError("the text did not come back");
      break;
    }
  }
  // The factor 2 counts the text once for the write and once for the read.
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(text.size()));
  waitWrite(ref, CloudValue());
}

void InboxPushThenReadWhole(benchmark::State& state, const CloudLocation* location) {
  auto database = CloudDatabase::open(*location);
  CloudRef inbox = database->reference().child("bench").child("inbox");
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied outside the timed part. Records left from the previous round would also break the
    // check for exactly 1,000 below.
    waitWrite(inbox, CloudValue());
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      inbox.childWithPushId().setValue(CloudValue::Map{{"user_from", "u2"},
                                                       {"type", "shopping"},
                                                       {"message", "milk;1;l;dairy"},
                                                       {"timestamp", 1704276000000 + i}});
    }
    // Reads follow the writes issued before them, so this waits for all 1,000.
    CloudValue whole = readWait(inbox);
    // An exact count also notices two pushes that ended up under the same key, since one would
    // replace the other.
    if (!whole.map() || whole.map()->size() != 1000) {
      state.SkipWithError("the inbox did not hold 1,000 records");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  waitWrite(inbox, CloudValue());
}

// One round goes through two processes: a number is written to the pipe, the child stores it in
// the tree, the observer here puts it in `latest`, and the timed loop wakes. The next number is
// sent only after the last one was seen, so a round measures one write's whole way.
void CrossProcessObserve(benchmark::State& state, const CloudLocation* location) {
  auto database = CloudDatabase::open(*location);
  CloudRef place = database->reference().child("bench").child("latency");
  // The library may call this function several times, and each call counts from 1 again. A number
  // left in the tree could satisfy a wait before the child had written anything.
  waitWrite(place, CloudValue());

  std::mutex mutex;
  std::condition_variable seen;
  // Guarded by `mutex`. The rounds start at 1, so -1 matches none of them.
  std::int64_t latest = -1;
  place.observeValue([&](auto, auto snapshot) {
    std::lock_guard lock(mutex);
    // A value that is not an integer, such as the cleared place, leaves `latest` as it was.
    if (snapshot && snapshot->value().integer()) latest = *snapshot->value().integer();
    seen.notify_all();
  });

  // The writer: this program again, reading numbers from a pipe.
  int toChild[2];
  if (::pipe(toChild) != 0) return state.SkipWithError("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  // The child must not keep its own copy of the pipe's write end: its getline would then never
  // reach the end of input, and the waitpid below would not return.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  // The link leads to the running program itself, whatever the working directory or argv[0].
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // An empty schema travels as "-", which runWriter turns back into no setting.
  std::string url = location->url, schema = location->schema.empty() ? "-" : location->schema;
  std::string flag = "--writer";
  // posix_spawn wants writable char pointers ending in a null, hence the named strings, which must
  // outlive the call.
  char* argv[] = {self.data(), flag.data(), url.data(), schema.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) != 0) {
    return state.SkipWithError("cannot start the writer");
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  // The stream takes over the descriptor, so the fclose below is what closes the pipe.
  FILE* commands = ::fdopen(toChild[1], "w");

  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    std::fprintf(commands, "%lld\n", static_cast<long long>(n));
    // Output to a pipe is buffered in blocks; without the flush the number would stay here and the
    // wait would run out its 30 seconds.
    std::fflush(commands);
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so a value that arrived before the wait began is
    // not missed.
    if (!seen.wait_for(lock, std::chrono::seconds(30), [&] { return latest == n; })) {
      state.SkipWithError("the observer did not see the write");
      break;
    }
  }
  // Closing comes before waitpid: the end of input is what ends the child's loop. In the other
  // order both processes would wait for each other.
  std::fclose(commands);
  int status;
  ::waitpid(child, &status, 0);
  // The observer refers to this function's mutex, condition variable and `latest`, so it has to be
  // removed before they go out of scope.
  place.removeAllObservers();
  waitWrite(place, CloudValue());
}

// The other process of CrossProcessObserve.
int runWriter(const std::string& url, const std::string& schema) {
  auto location = CloudLocation::parse(url);
  if (!location) return 2;
  if (schema != "-") location->schema = schema;
  auto database = CloudDatabase::open(*location);
  CloudRef place = database->reference().child("bench").child("latency");
  std::string line;
  while (std::getline(std::cin, line)) place.setValue(std::int64_t{std::atoll(line.c_str())});
  // The loop starts its writes without waiting for them, so they are flushed before the process
  // ends.
  database->flush();
  return 0;
}

}  // namespace
}  // namespace mensaro::cloud

int main(int argc, char** argv) {
  using namespace mensaro::cloud;
  // Decided before any set-up, so the writer process makes no folder and registers no benchmarks.
  if (argc == 4 && std::string(argv[1]) == "--writer") return runWriter(argv[2], argv[3]);

  // The process id keeps the folders of simultaneous runs apart.
  std::string folder = (std::filesystem::temp_directory_path() /
                        ("mensaro-cloud-bench-" + std::to_string(::getpid())))
                           .string();
  std::filesystem::create_directories(folder);
  backends().push_back({"Embedded", CloudLocation::embeddedFile(folder + "/cloud.sqlite")});
  // A variable that is set but empty counts as not set.
  if (const char* url = std::getenv("MENSARO_TEST_PG_URL"); url && *url) {
    if (auto location = CloudLocation::parse(url)) {
      location->schema = "mensaro_bench";
      backends().push_back({"Server", *location});
    }
  } else {
    std::fprintf(stderr, "cloud_bench: MENSARO_TEST_PG_URL is not set; server cases skipped\n");
  }
  // Must be a reference: the address taken below has to point into the static list, not at a loop
  // copy.
  for (const auto& backend : backends()) {
    const CloudLocation* location = &backend.location;
    // The names come out as "SetGetLargeText/Embedded". Real time is measured because the
    // benchmark thread mostly waits for work done elsewhere, which its own CPU time would leave
    // out.
    benchmark::RegisterBenchmark(("SetGetLargeText/" + backend.name).c_str(), SetGetLargeText, location)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("InboxPushThenReadWhole/" + backend.name).c_str(),
                                 InboxPushThenReadWhole, location)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("CrossProcessObserve/" + backend.name).c_str(), CrossProcessObserve,
                                 location)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a failed removal does not throw at the end of a finished run.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
