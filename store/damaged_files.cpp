#include "store/damaged_files.h"

#include "store/store_hooks.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <unistd.h>

namespace mensaro::store {
namespace {

struct DamagedFiles {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

DamagedFiles& damagedFiles() {
  static DamagedFiles* files = new DamagedFiles();  // used by queues until exit
  return *files;
}

}  // namespace

void noteFileReadCleanly(const std::filesystem::path& file, bool clean) {
  DamagedFiles& damaged = damagedFiles();
  std::lock_guard lock(damaged.mutex);
  if (clean) {
    damaged.paths.erase(file);
  } else {
    damaged.paths.insert(file);
  }
}

foundation::Status keepDamagedFile(const std::filesystem::path& file) {
  DamagedFiles& damaged = damagedFiles();
  {
    std::lock_guard lock(damaged.mutex);
    if (!damaged.paths.count(file)) return foundation::Status::success();
  }
  // A second name for the same bytes: the damaged file stays whole, and the
  // plan file stays in place until the save replaces it.
  const std::filesystem::path kept = file.string() + kDamagedSuffix;
  ::unlink(kept.c_str());
  if (::link(file.c_str(), kept.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return foundation::Status::failure(
        "cannot keep the damaged " + file.filename().string() + " as " +
            kept.filename().string() + ": " + std::strerror(error),
        error);
  }
  {
    std::lock_guard lock(damaged.mutex);
    damaged.paths.erase(file);
  }
  if (storeHooks().keptDamagedFile) {
    storeHooks().keptDamagedFile(file.filename().string(), kept.filename().string());
  }
  return foundation::Status::success();
}

}  // namespace mensaro::store
