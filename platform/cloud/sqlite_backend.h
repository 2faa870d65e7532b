#pragma once
// The embedded backend: the tree in one SQLite file that every process of the
// machine may open at once. WAL journal, writes in BEGIN IMMEDIATE, a busy
// timeout; an observing connection learns of other connections' commits from
// `PRAGMA data_version` (checked every 25 ms, and at once when inotify reports
// that the database's files were written) and then reads the change log.
//
// An empty `file` makes a private temporary database that is removed when the
// backend is destroyed.

#include "platform/cloud/backend.h"

#include <memory>
#include <string>

namespace mensaro::cloud {

std::unique_ptr<Backend> makeSqliteBackend(std::string file);

}  // namespace mensaro::cloud
