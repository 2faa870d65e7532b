// `mealplan sync`: first sends the changes kept in the outbox while the cloud
// was unreachable ("sent 7 changes kept in the outbox"), then loads the
// companion's store as the main application does at start, lets the cloud
// backup watch settle, takes in the household's inbox and says what it took in
// ("took in 3 messages from bob") and, in one line, what the backup came to:
// "up to date", "restored the cloud backup of <time>", or — when the local
// plan is newer than the cloud copy — "uploaded the plan of <time>".
// Waits for the cloud writes it caused (the restore's change messages, the
// upload) before exiting. Without a user id in the shared suite it fails.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"
#include "platform/foundation/calendar.h"
#include "sync/cloud_backup.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <vector>

namespace mensaro::mealplan {
namespace {

std::string timeText(long long seconds) {
  return foundation::formatRfc3339(dispatch::Time(std::chrono::seconds(seconds)));
}

// The events of this run, told on the main queue.
struct Events {
  std::vector<sync::BackupReport> seen;
  const sync::BackupReport* last(sync::BackupEvent event) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->event == event) return &*it;
    }
    return nullptr;
  }
};

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

void runSync() {
  Events events;
  sync::setCloudBackupListener([&](const sync::BackupReport& report) { events.seen.push_back(report); });
  struct Unlisten {
    ~Unlisten() { sync::setCloudBackupListener({}); }
  } unlisten;

  const cloud::OutboxReport outbox = sendOutboxFirst();
  if (!outbox.reachable) {
    throw CommandFailed(keptChangesLine("cloud unreachable", outbox.kept));
  }
  if (outbox.sent > 0) say("sent " + countOfChanges(outbox.sent) + " kept in the outbox");

  sync::IntakeReport intake;
  store::MealPlanPtr live = openStore({}, &intake);
  if (!live->uid) throw CommandFailed("no user id: sign in with `mealplan household set` first");
  for (const std::string& line : sync::describeIntake(intake)) say(line);
  if (intake.problem) throw CommandFailed(*intake.problem);

  if (events.last(sync::BackupEvent::restoring)) {
    const auto* restored = events.last(sync::BackupEvent::restored);
    const auto* failed = events.last(sync::BackupEvent::restoreFailed);
    finishCloudWork(*live);
    if (!restored || failed) {
      throw CommandFailed("could not restore the cloud backup: " +
                          (failed ? failed->detail : std::string("it did not finish")));
    }
    say("restored the cloud backup of " + timeText(restored->time));
    return;
  }
  if (const auto* failed = events.last(sync::BackupEvent::watchFailed)) {
    throw CommandFailed("could not read the cloud backup: " + failed->detail);
  }
  if (const auto* unusable = events.last(sync::BackupEvent::unusableTime)) {
    throw CommandFailed(unusable->detail + "; nothing restored");
  }

  // Up to date with the cloud copy, or newer than it: a newer local plan is
  // sent now (the upload's own rules still apply: never an empty plan).
  if (live->internalTimestamp > live->dbTimestamp) {
    const size_t before = events.seen.size();
    sync::scheduleCloudBackup(*live, true);
    finishCloudWork(*live);
    for (size_t i = before; i < events.seen.size(); ++i) {
      const auto& report = events.seen[i];
      if (report.event == sync::BackupEvent::uploaded) {
        say("uploaded the plan of " + timeText(report.time));
        return;
      }
      if (report.event == sync::BackupEvent::uploadSkipped) {
        say("up to date (nothing uploaded: " + report.detail + ")");
        return;
      }
    }
  }
  finishCloudWork(*live);
  say("up to date");
}

MealplanCommand syncCommand{[](CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "sync", "take in the household's messages, restore a newer cloud backup or upload a newer local plan, and say which");
  cmd->callback([] { runSync(); });
}};

}  // namespace
}  // namespace mensaro::mealplan
