/*
 * Turns the environment and a bundle or group id into folder and file paths, creating folders
 * along the way. The accessors join their part onto root() and hand the folder to
 * ensurePrivateDirectory through created(), while root() itself touches nothing on disk. The
 * bundle id is the state kept between calls, behind a mutex.
 */
#include "platform/foundation/paths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mensaro::foundation {
namespace {

std::mutex& bundleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& bundleIdStorage() {
  static std::string id = kAppBundleId;
  return id;
}

// An empty variable counts as unset, so MENSARO_HOME="" falls through to XDG_DATA_HOME.
const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::filesystem::path homeDirectory() {
  if (const char* home = nonEmptyEnv("HOME")) return home;
  struct passwd pw;
  struct passwd* result = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result when the uid has no entry, hence both checks. pw_dir
  // points into `buffer`; the conversion to a path copies it before the buffer goes.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && pw.pw_dir) {
    return pw.pw_dir;
  }
  return "/tmp";
}

// The folder, created first.
std::filesystem::path created(std::filesystem::path dir) {
  // The result is dropped: the path comes back even when creation failed, and rootProblem is where
  // such a failure gets a message.
  paths::ensurePrivateDirectory(dir);
  return dir;
}

}  // namespace

void setBundleIdentifier(std::string bundleId) {
  std::lock_guard lock(bundleMutex());
  bundleIdStorage() = std::move(bundleId);
}

const std::string& bundleIdentifier() {
  std::lock_guard lock(bundleMutex());
  return bundleIdStorage();
}

namespace paths {

std::filesystem::path root() {
  if (const char* home = nonEmptyEnv("MENSARO_HOME")) return home;
  // A relative XDG_DATA_HOME is ignored, while MENSARO_HOME is taken as given.
  if (const char* data = nonEmptyEnv("XDG_DATA_HOME"); data && data[0] == '/') {
    return std::filesystem::path(data) / "mensaro";
  }
  return homeDirectory() / ".local" / "share" / "mensaro";
}

std::filesystem::path containerDirectory(const std::string& bundleId) {
  return created(root() / "containers" / bundleId);
}

std::filesystem::path documentsDirectory() { return documentsDirectory(bundleIdentifier()); }

std::filesystem::path documentsDirectory(const std::string& bundleId) {
  return created(root() / "containers" / bundleId / "Documents");
}

std::filesystem::path standardDefaultsFile(const std::string& bundleId) {
  return containerDirectory(bundleId) / "Preferences.sqlite";
}

std::filesystem::path groupDirectory(const std::string& group) {
  return created(root() / "groups" / group);
}

std::filesystem::path groupDefaultsFile(const std::string& group) {
  return groupDirectory(group) / "Preferences.sqlite";
}

std::filesystem::path cloudDatabaseFile() { return created(root()) / "cloud.sqlite"; }

std::filesystem::path watchDirectory() { return created(root() / "watch"); }

std::string rootProblem() {
  const std::filesystem::path dir = root();
  std::error_code ec;
  const auto status = std::filesystem::status(dir, ec);
  // Tested before creation, which would fail on a file too but with the less exact message. A
  // missing folder passes on to be created.
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    return "the data folder " + dir.string() + " is a file, not a folder (see MENSARO_HOME)";
  }
  if (!ensurePrivateDirectory(dir)) {
    return "cannot create the data folder " + dir.string() + " (see MENSARO_HOME)";
  }
  // An existing folder satisfies ensurePrivateDirectory whatever its permissions; adding entries
  // needs both write and search.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return "the data folder " + dir.string() + " is not writable (see MENSARO_HOME)";
  }
  return "";
}

// Recurses up to the nearest existing ancestor, then creates downwards as the calls return. With
// just /a present, /a/b/c makes b, then c. Folders that already exist keep their mode.
bool ensurePrivateDirectory(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !ensurePrivateDirectory(parent)) return false;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), 0700);  // whatever the umask says
    return true;
  }
  // Another process may have made the folder since the check above; that counts as success, a file
  // of that name does not.
  return errno == EEXIST && std::filesystem::is_directory(dir, ec);
}

bool isPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  // Explicit ASCII ranges keep the locale out of it, and leave out "/" and bytes from 0x80 up.
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace paths
}  // namespace mensaro::foundation
