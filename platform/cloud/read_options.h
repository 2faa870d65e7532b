#pragma once
// What a read of the cloud tree may leave out, so that a reader can first take
// the small fields of many records and fetch their large ones one at a time
// (the inbox's "message" texts). A plain value; copy it to any thread.

#include <optional>
#include <string>

namespace mensaro::cloud {

struct CloudReadOptions {
  // When set, the value at this key of every child of the place read (that
  // place / child / key, and everything below it) is left out of the read.
  // Values at that key elsewhere (on the place itself, deeper down) stay.
  // It must be a usable key (key_validation.h), or the read reports an error.
  std::optional<std::string> omitChildKey;
};

}  // namespace mensaro::cloud
