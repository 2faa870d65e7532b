#pragma once
// Set-up of the cloud backup tests: a ManualDispatcher behind a thin wrapper
// that wakes the test when another thread (the cloud database's) queues work,
// so a test can wait for a cloud answer without sleeping; and that can hold
// background work back, so a save stays "running" for as long as a test
// needs. The backup events are recorded.

#include "platform/dispatch/manual_dispatcher.h"
#include "store/store_hooks.h"
#include "sync/cloud_backup.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace mensaro::sync::testing {

class WakingDispatcher : public dispatch::Dispatcher {
 public:
  WakingDispatcher()
      : inner_(std::make_unique<dispatch::ManualDispatcher>()),
        main_(*this, [this]() -> dispatch::Queue& { return inner_->main(); }, false),
        userInitiated_(*this, [this]() -> dispatch::Queue& { return inner_->global(dispatch::QoS::userInitiated); }, true),
        utility_(*this, [this]() -> dispatch::Queue& { return inner_->global(dispatch::QoS::utility); }, true),
        background_(*this, [this]() -> dispatch::Queue& { return inner_->global(dispatch::QoS::background); }, true) {}

  dispatch::Time now() override { return inner_->now(); }
  dispatch::Queue& main() override { return main_; }
  dispatch::Queue& global(dispatch::QoS qos) override {
    switch (qos) {
      case dispatch::QoS::userInitiated: return userInitiated_;
      case dispatch::QoS::utility: return utility_;
      case dispatch::QoS::background: return background_;
    }
    return background_;
  }
  bool runMainUntil(const std::function<bool()>& done, std::optional<dispatch::Duration> timeout) override {
    return inner_->runMainUntil(done, timeout);
  }
  bool isMainThread() const override { return inner_->isMainThread(); }

  dispatch::ManualDispatcher& manual() { return *inner_; }

  // Runs what is ready and waits (for real) for work from other threads until
  // `done()`; false after `limit` without it. Virtual time does not move.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      unsigned long long seen;
      {
        std::lock_guard lock(mutex_);
        seen = queued_;
      }
      inner_->drain();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!woken_.wait_until(lock, deadline, [&] { return queued_ != seen; })) return done();
    }
  }

  // While held, work queued on the global queues waits; release() hands it on.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::deque<std::pair<dispatch::Queue*, dispatch::Task>> parked;
    {
      std::lock_guard lock(mutex_);
      held_ = false;
      parked.swap(parked_);
    }
    for (auto& [queue, task] : parked) queue->async(std::move(task));
  }

 private:
  class WakingQueue : public dispatch::Queue {
   public:
    WakingQueue(WakingDispatcher& owner, std::function<dispatch::Queue&()> target, bool holdable)
        : owner_(owner), target_(std::move(target)), holdable_(holdable) {}
    void async(dispatch::Task task) override {
      {
        std::lock_guard lock(owner_.mutex_);
        if (holdable_ && owner_.held_) {
          owner_.parked_.emplace_back(&target_(), std::move(task));
          return;
        }
      }
      target_().async(std::move(task));
      owner_.wake();
    }
    void asyncAfter(dispatch::Duration delay, dispatch::Task task) override {
      target_().asyncAfter(delay, std::move(task));
      owner_.wake();
    }

   private:
    WakingDispatcher& owner_;
    std::function<dispatch::Queue&()> target_;
    bool holdable_;
  };

  void wake() {
    std::lock_guard lock(mutex_);
    ++queued_;
    woken_.notify_all();
  }

  std::unique_ptr<dispatch::ManualDispatcher> inner_;
  std::mutex mutex_;
  std::condition_variable woken_;
  unsigned long long queued_ = 0;
  bool held_ = false;
  std::deque<std::pair<dispatch::Queue*, dispatch::Task>> parked_;
  WakingQueue main_, userInitiated_, utility_, background_;
};

// A test whose stores use the backup hooks and whose events are recorded.
template <typename Base>
class BackupTestBase : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::IsSkipped()) return;
    auto owned = std::make_unique<WakingDispatcher>();
    waking_ = owned.get();
    dispatch::install(std::move(owned));
    this->dispatcher_ = &waking_->manual();
    savedHooks_ = store::storeHooks();
    store::storeHooks() = {};
    installCloudBackupHooks();
    useCloudBackupRoot(this->cloudRoot());
    setCloudBackupListener([this](const BackupReport& report) { events_.push_back(report); });
  }
  void TearDown() override {
    if (waking_) {
      waking_->release();
      for (const char* uid : {"me", "other"}) {
        this->cloudRoot().child(kBackupsNode).child(uid).child(kBackupTimestampKey).removeAllObservers();
      }
      setCloudBackupListener({});
      store::storeHooks() = savedHooks_;
      waking_->manual().runUntilIdle();
    }
    Base::TearDown();
    useCloudBackupRoot(std::nullopt);
  }

  static store::MealPlanPtr signedInStore(const std::string& uid = "me") {
    auto plan = store::MealPlan::create();
    plan->uid = uid;
    plan->firstDateOfWeek = 0;
    return plan;
  }
  static void setMeal(store::MealPlan& plan, long long week, size_t index, std::string text) {
    store::TextList& meals = plan.mealPlan[week];
    meals.resize(std::max<size_t>(meals.size(), 21));
    meals[index] = std::move(text);
  }

  // Saves through the pipeline and runs it to its completion (virtual time
  // does not move, so a delayed upload stays pending). Returns the outcome.
  int save(const store::MealPlanPtr& plan, bool shoppingOnly = false) {
    int result = -1;
    plan->requestSave(0, shoppingOnly, false, false, [&](int r) { result = r; });
    this->dispatcher_->drain();
    return result;
  }

  // The backup record stored for `uid`, once earlier writes are applied.
  cloud::CloudValue storedBackup(const std::string& uid = "me") {
    this->waitForCloud();
    return this->readCloud(this->cloudRoot().child(kBackupsNode).child(uid));
  }

  size_t count(BackupEvent event) const {
    size_t n = 0;
    for (const auto& report : events_) n += report.event == event ? 1 : 0;
    return n;
  }
  const BackupReport* last(BackupEvent event) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->event == event) return &*it;
    }
    return nullptr;
  }

  // Runs until the store is neither watching nor restoring nor saving.
  bool settle(const store::MealPlan& plan) {
    return waking_->pumpUntil(
        [&] { return !plan.loadingBackup && !plan.isDownloading && !plan.queuedSave; });
  }

  WakingDispatcher* waking_ = nullptr;
  store::StoreHooks savedHooks_;
  std::vector<BackupReport> events_;
};

}  // namespace mensaro::sync::testing
