// The other process of the outbox crash tests:
//
//   outbox_sender_child URL SCHEMA OUTBOX_FILE KILL_AFTER
//
// sends the writes kept in OUTBOX_FILE to the tree at URL (SCHEMA "-": the
// server's default) and, when KILL_AFTER > 0, ends itself with SIGKILL right
// after the cloud applied the KILL_AFTER-th of them, before the outbox forgets
// it. Exits 0 after a complete send (1 when the send failed, 2 for bad
// arguments).

#include "platform/cloud/cloud_database.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mensaro::cloud;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: outbox_sender_child URL SCHEMA OUTBOX_FILE KILL_AFTER\n");
    return 2;
  }
  auto location = CloudLocation::parse(argv[1]);
  if (!location) return 2;
  location->schema = std::string(argv[2]) == "-" ? "" : argv[2];
  const int killAfter = std::atoi(argv[4]);

  auto database = CloudDatabase::open(*location);
  if (!database || !database->enableOutbox(argv[3])) return 2;
  int sent = 0;
  database->setAfterOutboxSendForTesting([&](std::int64_t) {
    if (++sent == killAfter) std::raise(SIGKILL);
  });
  const OutboxReport report = database->sendOutbox();
  return report.status && report.reachable && report.kept == 0 ? 0 : 1;
}
