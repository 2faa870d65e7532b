#pragma once
// The server backend lives in a module of its own (libmensaro_postgres.so,
// built from postgres_*.cpp), because it needs libpq and its whole chain
// (TLS, Kerberos, LDAP, ...), which costs every process megabytes of resident
// memory. A process loads it with dlopen the first time it uses a
// postgresql:// location, so the widget extensions, which normally use the
// embedded file, never load libpq at all.
//
// The module's one C entry point hands out a table of functions. The table's
// first member is the build fingerprint of the types that cross the boundary
// (Backend, CloudValue, CloudLocation, Status and the table itself); a module
// of another build is refused before any of its functions is called.
//
// Where the module is looked for, in this order, taking the first file that
// exists:
//   1. beside the running program (/proc/self/exe), where it is installed;
//   2. where this build tree put it;
//   3. MENSARO_POSTGRES_MODULE, an absolute path (tests and copied programs).
// Only absolute paths are loaded, so the current folder is never searched; a
// module in a folder others may write, or writable by others itself, is
// refused. Every failure is one line in the status, naming the file.
//
// Loading happens once per process and is never undone; any thread.

#include "platform/cloud/backend.h"
#include "platform/cloud/cloud_location.h"
#include "platform/foundation/status.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mensaro::cloud {

// What the module offers; see postgres_backend.h and postgres_members.h.
struct PostgresModule {
  const char* fingerprint;  // first, so a module of another build is read safely
  std::unique_ptr<Backend> (*makeBackend)(std::string url, std::string schema);
  foundation::Status (*initServer)(const CloudLocation& location);
  std::optional<std::string> (*addMember)(const CloudLocation& location, const std::string& uid,
                                          const std::string& household,
                                          const std::filesystem::path& passwordFile,
                                          foundation::Status& status);
  foundation::Status (*removeMember)(const CloudLocation& location, const std::string& uid,
                                     const std::filesystem::path& passwordFile);
};

inline constexpr const char* kPostgresModuleEntry = "mensaro_postgres_module";
inline constexpr const char* kPostgresModuleFile = "libmensaro_postgres.so";
inline constexpr const char* kPostgresModuleVariable = "MENSARO_POSTGRES_MODULE";

// The places searched, in order; empty ones are skipped.
struct PostgresModuleSearch {
  std::filesystem::path besideProgram;  // a folder
  std::filesystem::path inBuildTree;    // a file
  std::string fromEnvironment;          // a file, as MENSARO_POSTGRES_MODULE gave it

  // The places of this process.
  static PostgresModuleSearch ofProcess();
};

// The first file of `search` that exists; nullopt with one line in `status`
// when none does or the environment's path is not absolute.
std::optional<std::filesystem::path> findPostgresModule(const PostgresModuleSearch& search,
                                                        foundation::Status& status);

// Loads the module at `file` after checking where it lies and which build
// made it; nullptr with one line in `status` when it cannot be used. A module
// once loaded stays loaded.
const PostgresModule* loadPostgresModule(const std::filesystem::path& file, foundation::Status& status);

// The process's module, found and loaded on the first call; later calls
// return the same module, or the same failure.
const PostgresModule* postgresModule(foundation::Status& status);

}  // namespace mensaro::cloud
