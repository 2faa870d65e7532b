#pragma once
// CloudRef: one place in the cloud tree, addressed by its keys from the root.
// A small value; copy it freely and use it from any thread. It refers to its
// CloudDatabase weakly: once that database is closed, reads report an error
// and writes are dropped with one line on standard error.
//
// Keys are checked when the ref is made (key_validation.h). A ref with a bad
// key never addresses another place: reads and observations report an error to
// their handler, writes are refused with one line on standard error.
//
// Reads and writes run on the database's own threads and never block the
// caller. Writes of one process are applied in the order issued. Handlers run
// on a thread of the database; they may call back into the cloud API.

#include "platform/cloud/cloud_snapshot.h"
#include "platform/cloud/cloud_value.h"
#include "platform/cloud/read_options.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::cloud {

class CloudEngine;

class CloudRef {
 public:
  // Reference one level deeper; never fails (a bad key makes a ref that
  // refuses every operation).
  CloudRef child(const std::string& key) const;
  // A new child whose key is unique and sorts after every key made before it
  // in this process (push_id.h).
  CloudRef childWithPushId() const;

  // Replaces the value at this place and everything below it. A null value (or
  // an empty map) removes the place. Fire-and-forget; the overload with a
  // completion tells when the write was applied or why it was given up.
  void setValue(const CloudValue& value) const;
  void setValue(const CloudValue& value, CloudCompletion completion) const;
  // Deletes the place and all below it. Fire-and-forget.
  void removeValue() const;
  void removeValue(CloudCompletion completion) const;

  // One read; `handler` gets (error or none, snapshot or none), once.
  void getValue(CloudHandler handler) const;
  // One read without what `options` leaves out (read_options.h).
  void getValue(const CloudReadOptions& options, CloudHandler handler) const;
  // `handler` gets the current value, then every new value, until the
  // observers of this place are removed. It fires only when the value really
  // changed (writes below or above this place included).
  void observeValue(CloudHandler handler) const;
  // Cancels every observation at this place (a handler already running may
  // finish).
  void removeAllObservers() const;

  // "/" for the root, else "/key/key…".
  std::string path() const;
  // The last key ("" for the root).
  std::string key() const;
  const std::vector<std::string>& keys() const { return keys_; }
  // Whether every key is usable.
  bool isValid() const { return !badKey_.has_value(); }

 private:
  friend class CloudDatabase;
  CloudRef(std::weak_ptr<CloudEngine> engine, std::vector<std::string> keys);
  bool refuseWrite(const char* operation, const CloudCompletion& completion) const;
  std::optional<CloudError> readProblem() const;
  std::string storagePath() const;

  std::weak_ptr<CloudEngine> engine_;
  std::vector<std::string> keys_;
  std::optional<std::string> badKey_;  // why the first bad key is bad
};

}  // namespace mensaro::cloud
