#pragma once
// Where a cloud tree lives: an embedded SQLite file or a PostgreSQL server.
// A plain value.
//
//   sqlite:PATH            the embedded file at PATH (created when missing)
//   sqlite::memory:        a private temporary file, removed when closed
//   postgresql://…         a PostgreSQL server (libpq connection URL);
//   postgres://…           `schema` then names the schema holding the tables
//                          (created when missing; empty = the server's default)

#include "platform/foundation/status.h"

#include <optional>
#include <string>

namespace mensaro::cloud {

struct CloudLocation {
  enum class Kind { embedded, server };

  Kind kind = Kind::embedded;
  std::string url;     // as given (server: the libpq URL)
  std::string file;    // embedded: the database file; empty for a temporary one
  std::string schema;  // server: schema of the tables; letters, digits, '_' only

  // Parses a MENSARO_CLOUD_URL text; nullopt with the reason in `status` when
  // it is neither form above.
  static std::optional<CloudLocation> parse(const std::string& url,
                                            foundation::Status* status = nullptr);
  // MENSARO_CLOUD_URL when set, else the embedded file paths::cloudDatabaseFile().
  static std::optional<CloudLocation> fromEnvironment(foundation::Status* status = nullptr);
  // The embedded file at `file`.
  static CloudLocation embeddedFile(std::string file);
};

// Whether `schema` is an acceptable schema name.
bool isValidSchemaName(const std::string& schema);

}  // namespace mensaro::cloud
