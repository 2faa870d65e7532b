// The server backend module's one exported symbol (backend_module.h).

#include "platform/cloud/backend_module.h"
#include "platform/cloud/postgres_backend.h"
#include "platform/cloud/postgres_setup.h"

// Returns the module's table, built once on the first call, which is thread-safe for a local
// static, and valid while the module stays loaded; provideProvisioning replaces the three null
// entries before anyone sees them.
extern "C" __attribute__((visibility("default"))) const mensaro::cloud::PostgresModule* mensaro_postgres_module() {
  namespace cloud = mensaro::cloud;
  static const cloud::PostgresModule module = [] {
    cloud::PostgresModule filled{MENSARO_POSTGRES_MODULE_FINGERPRINT, &cloud::makePostgresBackend, nullptr, nullptr,
                                 nullptr};
    cloud::pg::provideProvisioning(filled);
    return filled;
  }();
  return &module;
}
