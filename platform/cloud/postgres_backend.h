#pragma once
// The server backend: the tree in a PostgreSQL database reached through libpq.
// Same leaf rows and change log as the embedded backend, path columns with
// COLLATE "C", parameterised statements only. Every write goes through the
// server's write function (postgres_schema.h), which decides whether the login
// may write there, takes the write turn so change sequence numbers are
// committed in order, and sends a NOTIFY without payload that only wakes
// observing connections, which then read the log from their last sequence
// number (also after a reconnect). A login that is a household member sees
// only its own inbox and backup, and the changes there.
//
// `schema` (letters, digits and '_') names the schema of the tables, created
// when missing; empty uses the connection's default search path.

#include "platform/cloud/backend.h"

#include <memory>
#include <string>

namespace mensaro::cloud {

// Part of the server backend module (backend_module.h): other code reaches it
// through postgresModule().
std::unique_ptr<Backend> makePostgresBackend(std::string url, std::string schema);

}  // namespace mensaro::cloud
