#pragma once
// Opening a libpq connection the way the server backend does, and making sure
// its schema is there: the search path set to the schema and, when the write
// function is missing, the tables, policies and functions installed
// (postgres_schema.h). Used by the backend and by the provisioning of members,
// whose API is postgres_members.h: backend_module.cpp forwards those calls
// into the module. Any thread; the connection then belongs to the caller.

#include "platform/cloud/backend_module.h"
#include "platform/foundation/status.h"

#include <libpq-fe.h>

#include <string>

namespace mensaro::cloud::pg {

// The channel that wakes observers of places outside any household.
std::string baseChannel(const std::string& schema);

// A connection to `url` (nullptr with the reason in `status`).
PGconn* openServer(const std::string& url, const std::string& applicationName,
                   foundation::Status& status);

// Selects `schema` (empty: the connection's default) and installs it when the
// write function is missing there, or always with `reinstall`. A member, who
// may not create anything, fails here only when the server was never
// initialised.
foundation::Status prepareSchema(PGconn* conn, const std::string& schema, bool reinstall = false);

// "cloud server: <what>: <server's reason>".
foundation::Status serverFailure(PGconn* conn, const char* what, PGresult* r = nullptr);

// Fills in the provisioning functions (postgres_members.h) of the module's table.
void provideProvisioning(PostgresModule& module);

}  // namespace mensaro::cloud::pg
