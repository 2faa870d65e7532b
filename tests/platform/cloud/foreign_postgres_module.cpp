// Stands in for a server backend module the running program must refuse: one
// of another build (its fingerprint differs), or, built without
// MENSARO_WITH_ENTRY, a shared object that is no such module at all.

#include "platform/cloud/backend_module.h"

#ifdef MENSARO_WITH_ENTRY
extern "C" __attribute__((visibility("default"))) const mensaro::cloud::PostgresModule* mensaro_postgres_module() {
  static const mensaro::cloud::PostgresModule module{"another build", nullptr, nullptr, nullptr, nullptr};
  return &module;
}
#else
extern "C" __attribute__((visibility("default"))) int mensaro_something_else() { return 0; }
#endif
