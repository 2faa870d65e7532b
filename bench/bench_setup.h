#pragma once
// Set-up the benchmark programs share: a scratch folder that holds a run's
// files and serves as its home, a load of plan files into a store, and a
// process's peak resident memory.
//
// Single-threaded: make and use these on the benchmark's thread (the one the
// manual dispatcher runs its work on).

#include "platform/dispatch/manual_dispatcher.h"
#include "store/meal_plan.h"

#include <sys/types.h>

#include <filesystem>

namespace mensaro::bench {

// A fresh folder /tmp/mensaro-<name>-XXXXXX for one benchmark program, with
// $MENSARO_HOME pointed at its "home" subfolder (made on first use) and a
// manual dispatcher installed. The folder goes, with all in it, when the
// object does; a program that cannot make it stops with a message.
class ScratchHome {
 public:
  explicit ScratchHome(const char* name);
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  dispatch::ManualDispatcher& dispatcher() const { return *dispatcher_; }

 private:
  std::filesystem::path root_;
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

// The plan files of `folder` loaded into a new store as a load does, the
// dispatcher drained until the load is done; only the loaded store stays.
store::MealPlanPtr loadFolder(const std::filesystem::path& folder,
                              dispatch::ManualDispatcher& dispatcher);

// The peak resident memory (VmHWM) of process `pid` (0: this process) in
// KiB, or -1 when it cannot be read. Read it before the process is reaped.
long long peakResidentKiB(pid_t pid = 0);

}  // namespace mensaro::bench
