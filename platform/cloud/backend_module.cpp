#include "platform/cloud/backend_module.h"

#include "platform/cloud/postgres_members.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace mensaro::cloud {
namespace {

namespace fs = std::filesystem;
using foundation::Status;

std::string named(const fs::path& file) { return "PostgreSQL module " + file.string(); }

// Why a module at `file` must not be loaded ("" when it may): it or a folder
// holding it can be changed by others, who would then run code in this process.
std::string unsafePlace(const fs::path& file) {
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  if (error) return "cannot be read: " + error.message();
  for (const fs::path& folder : {file.parent_path(), real.parent_path()}) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder.string() + " cannot be read";
    if (st.st_mode & S_IWOTH) return "lies in " + folder.string() + ", which others may write; not loaded";
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "is not a file";
  if (st.st_mode & S_IWOTH) return "may be written by others; not loaded";
  return "";
}

struct Loaded {
  const PostgresModule* module = nullptr;
  Status status;
};

Loaded loadOnce() {
  Loaded loaded;
  if (auto file = findPostgresModule(PostgresModuleSearch::ofProcess(), loaded.status)) {
    loaded.module = loadPostgresModule(*file, loaded.status);
  }
  return loaded;
}

}  // namespace

PostgresModuleSearch PostgresModuleSearch::ofProcess() {
  PostgresModuleSearch search;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) search.besideProgram = program.parent_path();
  search.inBuildTree = MENSARO_POSTGRES_MODULE_BUILD_PATH;
  if (const char* file = std::getenv(kPostgresModuleVariable)) search.fromEnvironment = file;
  return search;
}

std::optional<fs::path> findPostgresModule(const PostgresModuleSearch& search, Status& status) {
  std::error_code error;
  if (!search.besideProgram.empty() && fs::exists(search.besideProgram / kPostgresModuleFile, error)) {
    return search.besideProgram / kPostgresModuleFile;
  }
  if (!search.inBuildTree.empty() && fs::exists(search.inBuildTree, error)) return search.inBuildTree;
  if (!search.fromEnvironment.empty()) {
    const fs::path file = search.fromEnvironment;
    if (!file.is_absolute()) {
      status = Status::failure(std::string(kPostgresModuleVariable) + " \"" + search.fromEnvironment +
                               "\" is not an absolute path; the current folder is never searched");
      return std::nullopt;
    }
    if (fs::exists(file, error)) return file;
  }
  status = Status::failure(std::string("PostgreSQL module ") + kPostgresModuleFile + " is missing: not beside the program" +
                           (search.besideProgram.empty() ? "" : " (" + search.besideProgram.string() + ")") +
                           ", not at " + (search.inBuildTree.empty() ? "the build tree" : search.inBuildTree.string()) +
                           (search.fromEnvironment.empty() ? ", and " + std::string(kPostgresModuleVariable) + " is not set"
                                                           : ", not at " + search.fromEnvironment));
  return std::nullopt;
}

const PostgresModule* loadPostgresModule(const fs::path& file, Status& status) {
  if (!file.is_absolute()) {
    status = Status::failure(named(file) + " is not an absolute path; the current folder is never searched");
    return nullptr;
  }
  if (std::string problem = unsafePlace(file); !problem.empty()) {
    status = Status::failure(named(file) + " " + problem);
    return nullptr;
  }
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    status = Status::failure(named(file) + " cannot be loaded: " + (reason ? reason : "unknown reason"));
    return nullptr;
  }
  using Entry = const PostgresModule* (*)();
  void* symbol = ::dlsym(handle, kPostgresModuleEntry);
  const PostgresModule* module = symbol ? reinterpret_cast<Entry>(symbol)() : nullptr;
  if (!module) {
    ::dlclose(handle);
    status = Status::failure(named(file) + " has no " + kPostgresModuleEntry + "; it is not this program's module");
    return nullptr;
  }
  if (module->fingerprint == nullptr || std::strcmp(module->fingerprint, MENSARO_POSTGRES_MODULE_FINGERPRINT) != 0) {
    status = Status::failure(named(file) + " is of another build (" +
                             std::string(module->fingerprint ? module->fingerprint : "no fingerprint") +
                             ", this program is " + MENSARO_POSTGRES_MODULE_FINGERPRINT + "); rebuild or reinstall it");
    ::dlclose(handle);  // only now: the text above lies in the module
    return nullptr;
  }
  status = Status::success();
  return module;  // the handle stays open: backends made by the module live on
}

const PostgresModule* postgresModule(Status& status) {
  static const Loaded loaded = loadOnce();
  status = loaded.status;
  return loaded.module;
}

// The provisioning functions of postgres_members.h run in the module; without
// it each one fails with the reason it could not be loaded.
Status initServer(const CloudLocation& location) {
  Status status;
  const PostgresModule* module = postgresModule(status);
  return module ? module->initServer(location) : status;
}

std::optional<std::string> addMember(const CloudLocation& location, const std::string& uid,
                                     const std::string& household, const fs::path& passwordFile,
                                     Status& status) {
  const PostgresModule* module = postgresModule(status);
  if (!module) return std::nullopt;
  return module->addMember(location, uid, household, passwordFile, status);
}

Status removeMember(const CloudLocation& location, const std::string& uid, const fs::path& passwordFile) {
  Status status;
  const PostgresModule* module = postgresModule(status);
  return module ? module->removeMember(location, uid, passwordFile) : status;
}

}  // namespace mensaro::cloud

#if defined(__SANITIZE_ADDRESS__)
// libpq, inside the module, sets OpenSSL up (for SCRAM and TLS) without
// OpenSSL's exit-time clean-up, so its process-wide state outlives main(); it
// is not ours to free, and the leak checker is told so. The hooks must be in
// the program itself (the checker reads them at start), not in the module.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
