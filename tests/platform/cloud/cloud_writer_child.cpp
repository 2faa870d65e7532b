// The other process of the cloud tests' two-process cases:
//
//   cloud_writer_child URL SCHEMA UID COUNT TIMESTAMP
//
// pushes COUNT inbox records into "messages"/UID, then sets
// "backups"/UID/"timestamp" to TIMESTAMP, and exits 0 once everything is
// applied (1 when a write failed, 2 for bad arguments).

#include "platform/cloud/cloud_database.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mensaro::cloud;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: cloud_writer_child URL SCHEMA UID COUNT TIMESTAMP\n");
    return 2;
  }
  auto location = CloudLocation::parse(argv[1]);
  if (!location) return 2;
  location->schema = std::string(argv[2]) == "-" ? "" : argv[2];
  std::string uid = argv[3];
  int count = std::atoi(argv[4]);
  std::int64_t timestamp = std::atoll(argv[5]);

  auto database = CloudDatabase::open(*location);
  if (!database) return 2;
  std::atomic<int> failures{0};
  auto count_failure = [&](std::optional<CloudError> error) {
    if (error) ++failures;
  };
  CloudRef inbox = database->reference().child("messages").child(uid);
  for (int i = 0; i < count; ++i) {
    CloudValue::Map record{{"user_from", "child"},
                           {"type", "plan"},
                           {"message", "record " + std::to_string(i)},
                           {"timestamp", std::int64_t{1700000000000} + i}};
    inbox.childWithPushId().setValue(record, count_failure);
  }
  database->reference().child("backups").child(uid).child("timestamp").setValue(timestamp,
                                                                                count_failure);
  database->flush();
  return failures == 0 ? 0 : 1;
}
