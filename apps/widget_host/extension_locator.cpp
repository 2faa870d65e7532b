/*
 * Turns an extension's name into the path of an executable file, trying up to three places in turn
 * and taking the first regular file this process may run; `error` is written only when no path is
 * returned.
 */
#include "apps/widget_host/extension_locator.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace mensaro::widget_host {
namespace {

bool isExecutable(const std::filesystem::path& file) {
  std::error_code ec;
  // Folders usually pass X_OK too, so the file type is tested first.
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> builtLocation(const std::string& name) {
#if defined(MENSARO_DAY_WIDGET_EXTENSION) && defined(MENSARO_CART_WIDGET_EXTENSION)
  if (name == "DayWidgetExtension") return std::filesystem::path(MENSARO_DAY_WIDGET_EXTENSION);
  if (name == "CartWidgetExtension") return std::filesystem::path(MENSARO_CART_WIDGET_EXTENSION);
#endif
  (void)name;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> locateExtension(const std::string& name, std::string& error) {
  // A set variable is final: if the file is missing there, the search stops with an error instead
  // of running another copy. An empty value counts as unset.
  if (const char* dir = std::getenv("MENSARO_EXTENSION_DIR"); dir && *dir) {
    const auto file = std::filesystem::path(dir) / name;
    if (isExecutable(file)) return file;
    error = "no executable " + name + " in MENSARO_EXTENSION_DIR (" + dir + ")";
    return std::nullopt;
  }
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / name;
    if (isExecutable(beside)) return beside;
  }
  if (const auto built = builtLocation(name); built && isExecutable(*built)) return built;
  error = "cannot find " + name + " (set MENSARO_EXTENSION_DIR to its folder)";
  return std::nullopt;
}

}  // namespace mensaro::widget_host
