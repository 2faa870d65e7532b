/*
 * Turns a cloud URL, or the environment variable that holds one, into a CloudLocation, choosing
 * the kind by prefix. Nothing is opened or contacted here; a rejected URL yields nullopt and a
 * reason in the optional status.
 */
#include "platform/cloud/cloud_location.h"

#include "platform/foundation/paths.h"

#include <cstdlib>

namespace mensaro::cloud {
namespace {

// Whether a postgresql:// URL holds a password (user:password@ or a password
// parameter). Such a URL would show the secret in the environment or in `ps`;
// libpq's password file holds it instead.
bool carriesPassword(const std::string& url) {
  size_t start = url.find("://") + 3;
  size_t end = url.find_first_of("/?", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) return true;
  size_t query = url.find('?');
  while (query != std::string::npos) {
    // Compares right after '?' or '&', that is, at the start of each parameter.
    if (url.compare(query + 1, 9, "password=") == 0) return true;
    query = url.find('&', query + 1);
  }
  return false;
}

}  // namespace

std::optional<CloudLocation> CloudLocation::parse(const std::string& url,
                                                  foundation::Status* status) {
  auto fail = [&](std::string message) -> std::optional<CloudLocation> {
    if (status) *status = foundation::Status::failure(std::move(message));
    return std::nullopt;
  };
  if (status) *status = foundation::Status::success();
  if (url.rfind("sqlite:", 0) == 0) {
    std::string file = url.substr(7);
    if (file.empty()) return fail("cloud URL \"sqlite:\" names no file");
    // An empty file name stands for the temporary database; embeddedFile() turns it back into
    // ":memory:" in the URL.
    CloudLocation location = embeddedFile(file == ":memory:" ? std::string() : file);
    location.url = url;
    return location;
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    if (carriesPassword(url)) {
      // The message leaves the URL out, so the password is not repeated in it.
      return fail("cloud URL holds a password; put it in the password file named by PGPASSFILE instead");
    }
    CloudLocation location;
    location.kind = Kind::server;
    location.url = url;
    return location;
  }
  return fail("cloud URL \"" + url + "\" is neither sqlite:PATH nor postgresql://…");
}

std::optional<CloudLocation> CloudLocation::fromEnvironment(foundation::Status* status) {
  const char* url = std::getenv("MENSARO_CLOUD_URL");
  // An empty variable counts as unset. A malformed one fails instead of falling back to the local
  // file.
  if (url && *url) return parse(url, status);
  if (status) *status = foundation::Status::success();
  return embeddedFile(foundation::paths::cloudDatabaseFile().string());
}

CloudLocation CloudLocation::embeddedFile(std::string file) {
  CloudLocation location;
  location.kind = Kind::embedded;
  location.url = "sqlite:" + (file.empty() ? std::string(":memory:") : file);
  location.file = std::move(file);
  return location;
}

// Accepts 1 to 40 ASCII characters. The spelled-out ranges do not depend on the locale, and
// quotes, dots and spaces are rejected.
bool isValidSchemaName(const std::string& schema) {
  if (schema.empty() || schema.size() > 40) return false;
  for (char c : schema) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace mensaro::cloud
