/*
 * Counts reload requests across processes through a shared file: a request appends a byte, and the
 * file's size is the count.
 */
#include "platform/widgetkit/widget_center.h"

#include "platform/foundation/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mensaro::widgetkit {

WidgetCenter& WidgetCenter::shared() {
  static WidgetCenter center;
  return center;
}

std::filesystem::path WidgetCenter::signalFile() const {
  return foundation::paths::groupDirectory(foundation::kAppGroup) / "widget-reloads";
}

bool WidgetCenter::reloadAllTimelines() {
  const auto file = signalFile();
  // O_CREAT below creates the file but not its directory.
  if (!foundation::paths::ensurePrivateDirectory(file.parent_path())) return false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The value is not read back; three requests give size 3, generation 3.
  const char byte = '.';
  const bool ok = ::write(fd, &byte, 1) == 1;
  ::close(fd);
  return ok;
}

std::uint64_t WidgetCenter::reloadGeneration() const {
  struct stat st {};
  if (::stat(signalFile().c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace mensaro::widgetkit
