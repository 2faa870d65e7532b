// Crash safety of the save: a process killed at any moment of a save leaves
// every plan file wholly old or wholly new, the next load works and the next
// save leaves no stray temporary file; a save
// that cannot write (full disk, unwritable folder, failing device) reports the
// failure, keeps the old files and loses nothing in memory.
//
// The kill test runs this very test program as the child (the disabled-looking
// CrashSafetyChild.SaveLoop, which only works when its parent passes it a
// progress pipe). The child saves generation after generation and reports
// every file replacement over the pipe; the parent kills it with SIGKILL after
// a random number of them. No test sleeps: the parent waits on the pipe.

#include "platform/foundation/files.h"
#include "store/serializers.h"
#include "tests/store/plan_generator.h"
#include "tests/store/save_test_support.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <random>
#include <set>

extern char** environ;

namespace mensaro::store {
namespace {

using testing::errorReports;
using testing::kAllFiles;
using testing::PlanGenerator;
using testing::SaveTest;
using testing::useProcessRoot;

constexpr const char* kProgressFdVariable = "MENSARO_CRASH_PROGRESS_FD";

// The store of one generation: generated collections plus a large week plan,
// every text marked with the generation, so that two generations differ.
MealPlanPtr generationPlan(int generation) {
  PlanGenerator generator(1000 + generation);
  auto plan = generator.plan(20);
  for (int w = 0; w < 150; ++w) {
    TextList meals(21, "generation " + std::to_string(generation) + "; week " + std::to_string(w));
    plan->mealPlan[19723 - 7 * 300 + 7 * w] = meals;
    plan->detailPlan[19723 - 7 * 300 + 7 * w] = TextList(21);
  }
  plan->shoppingList.push_back({"generation", std::to_string(generation)});
  plan->compactSnacks();  // what a save writes
  return plan;
}

std::map<std::string, std::string> generationTexts(int generation) {
  auto plan = generationPlan(generation);
  std::map<std::string, std::string> texts;
  for (const char* file : kAllFiles) texts[file] = *serializeFile(*plan, file);
  return texts;
}

// The child: saves generation after generation until it is killed.
TEST(CrashSafetyChild, SaveLoop) {
  const char* fdText = std::getenv(kProgressFdVariable);
  if (!fdText) GTEST_SKIP() << "runs only as the child of CrashSafetyTest";
  const int fd = std::atoi(fdText);
  foundation::setFileFaultInjector([fd](foundation::FileStep step, const std::filesystem::path&) {
    if (step == foundation::FileStep::rename) {
      const char mark = 'w';
      if (::write(fd, &mark, 1) != 1) std::_Exit(3);
    }
    return 0;
  });
  for (int generation = 1; generation < 100000; ++generation) {
    if (generationPlan(generation)->saveAllFiles(false, false)) std::_Exit(4);
    const char mark = 'g';
    if (::write(fd, &mark, 1) != 1) std::_Exit(3);
  }
}

class CrashSafetyTest : public SaveTest {
 protected:
  // Points the process (and a child started next) at a fresh root.
  void useRoot(const std::string& name) {
    const auto root = root_ / name;
    std::filesystem::create_directories(root);
    useProcessRoot(root);
  }
  // Every file on disk is what the loaded store writes: the load read it whole.
  void expectLoadReadsTheFiles(const std::string& where) {
    auto loaded = load();
    ASSERT_TRUE(loaded) << where;
    for (const char* file : kAllFiles) {
      EXPECT_EQ(*serializeFile(*loaded, file), fileText(file)) << where << ": " << file;
    }
  }
};

struct ChildRun {
  int completedGenerations = 0;
  bool killedByUs = false;
};

// Starts the child, kills it after `killAfter` file replacements and returns
// what it reported.
ChildRun runChildAndKill(int killAfter) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kProgressFdVariable) + "=3");
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=CrashSafetyChild.SaveLoop";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ChildRun run;
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return run;
  }
  int replacements = 0;
  bool killed = false;
  if (killAfter == 0) {
    ::kill(pid, SIGKILL);
    killed = true;
  }
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 'g') ++run.completedGenerations;
      if (buffer[i] == 'w' && ++replacements == killAfter && !killed) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.killedByUs = killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return run;
}

TEST_F(CrashSafetyTest, KilledSavesLeaveEveryFileWhollyOldOrNew) {
  std::mt19937 random(2024);
  const auto started = std::chrono::steady_clock::now();
  int trials = 0, leftoverTemporaries = 0, caughtMidSave = 0;
  std::map<int, std::map<std::string, std::string>> expected;
  auto texts = [&](int generation) -> const std::map<std::string, std::string>& {
    auto it = expected.find(generation);
    if (it == expected.end()) it = expected.emplace(generation, generationTexts(generation)).first;
    return it->second;
  };
  // Many trials, within a bounded time.
  while (trials < 40 && (trials < 8 || std::chrono::steady_clock::now() - started < std::chrono::seconds(60))) {
    const std::string where = "trial " + std::to_string(trials);
    useRoot("trial" + std::to_string(trials));
    ASSERT_FALSE(generationPlan(0)->saveAllFiles(false, false));
    const int killAfter = static_cast<int>(random() % 90);
    const ChildRun run = runChildAndKill(killAfter);
    ASSERT_TRUE(run.killedByUs) << where << ": the child ended on its own";

    const int old = run.completedGenerations;
    std::set<int> generationsOnDisk;
    for (const char* file : kAllFiles) {
      const std::string onDisk = fileText(file);
      const bool isOld = onDisk == texts(old).at(file);
      const bool isNew = onDisk == texts(old + 1).at(file);
      EXPECT_TRUE(isOld || isNew) << where << ": " << file << " is neither generation " << old
                                  << " nor " << old + 1;
      if (isOld != isNew) generationsOnDisk.insert(isOld ? old : old + 1);
    }
    if (generationsOnDisk.size() == 2) ++caughtMidSave;
    expectLoadReadsTheFiles(where);
    // At most the fixed temporary names of the files being replaced at the
    // kill (eight at a time), and the next save takes them away: nothing
    // stays for good.
    auto temporaries = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(documents())) {
        if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename());
      }
      return names;
    };
    const auto afterKill = temporaries();
    leftoverTemporaries += static_cast<int>(afterKill.size());
    EXPECT_LE(afterKill.size(), 8u) << where;
    for (const auto& name : afterKill) {
      EXPECT_THAT(name, ::testing::MatchesRegex("\\.[A-Za-z_]+\\.csv\\.tmp")) << where;
    }
    ASSERT_FALSE(generationPlan(old + 2)->saveAllFiles(false, false)) << where;
    EXPECT_THAT(temporaries(), ::testing::IsEmpty()) << where << ": a stray file after the next save";
    ++trials;
    if (HasFailure()) break;
  }
  RecordProperty("trials", trials);
  RecordProperty("leftoverTemporaries", leftoverTemporaries);
  RecordProperty("caughtMidSave", caughtMidSave);
}


TEST_F(CrashSafetyTest, SavesThatCannotWriteReportAndKeepEverything) {
  struct FaultKind {
    const char* name;
    int error;
    foundation::FileStep step;
  };
  const FaultKind kinds[] = {
      {"full disk", ENOSPC, foundation::FileStep::write},
      {"unwritable folder", EACCES, foundation::FileStep::open},
      {"read-only file system at the replace", EROFS, foundation::FileStep::rename},
      {"device error at the sync", EIO, foundation::FileStep::sync},
  };
  const auto oldTexts = generationTexts(0);
  const auto newTexts = generationTexts(1);
  int index = 0;
  for (const auto& kind : kinds) {
    useRoot("fault" + std::to_string(index++));
    ASSERT_FALSE(generationPlan(0)->saveAllFiles(false, false));
    auto live = generationPlan(1);
    foundation::setFileFaultInjector(
        [&kind](foundation::FileStep step, const std::filesystem::path&) { return step == kind.step ? kind.error : 0; });
    std::vector<int> results;
    live->requestSave(0, false, false, false, [&](int r) { results.push_back(r); });
    dispatcher_->runUntilIdle();
    foundation::setFileFaultInjector({});

    EXPECT_THAT(results, ::testing::ElementsAre(0)) << kind.name;
    EXPECT_FALSE(live->isDownloading) << kind.name;
    for (const char* file : kAllFiles) EXPECT_EQ(fileText(file), oldTexts.at(file)) << kind.name << ": " << file;
    for (const char* file : kAllFiles) EXPECT_EQ(*serializeFile(*live, file), newTexts.at(file)) << kind.name;
    // One report per saver; the fridge is not tried after its list failed.
    const auto reports = errorReports();
    EXPECT_EQ(reports.size(), 25u) << kind.name;
    for (const auto& report : reports) {
      EXPECT_THAT(report, ::testing::StartsWith("iOS version1.0.0 unable to save ")) << kind.name;
    }

    // Once the disk recovers the same store saves whole.
    live->requestSave(0, false, false, false, [&](int r) { results.push_back(r); });
    dispatcher_->runUntilIdle();
    EXPECT_THAT(results, ::testing::ElementsAre(0, 1)) << kind.name;
    for (const char* file : kAllFiles) EXPECT_EQ(fileText(file), newTexts.at(file)) << kind.name << ": " << file;
    expectLoadReadsTheFiles(kind.name);
  }
}

}  // namespace
}  // namespace mensaro::store
