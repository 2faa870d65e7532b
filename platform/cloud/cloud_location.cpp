#include "platform/cloud/cloud_location.h"

#include "platform/foundation/paths.h"

#include <cstdlib>

namespace mensaro::cloud {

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
    CloudLocation location = embeddedFile(file == ":memory:" ? std::string() : file);
    location.url = url;
    return location;
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    CloudLocation location;
    location.kind = Kind::server;
    location.url = url;
    return location;
  }
  return fail("cloud URL \"" + url + "\" is neither sqlite:PATH nor postgresql://…");
}

std::optional<CloudLocation> CloudLocation::fromEnvironment(foundation::Status* status) {
  const char* url = std::getenv("MENSARO_CLOUD_URL");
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

}  // namespace mensaro::cloud
