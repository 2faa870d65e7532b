/*
 * Adds entries with one synced append, and removes them by filtering the lines and replacing the
 * whole file. Both run checkPrivate on the opened file before they read or change its content.
 * lineOf escapes colons and backslashes, and splitFields undoes that when entries are compared.
 */
#include "platform/cloud/password_file.h"

#include "platform/foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace mensaro::cloud {
namespace {

// The field a:b\c becomes a\:b\\c, which splitFields reads as one field again.
std::string escapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  // Starts with one field, so an empty line gives one empty field and four separators give five.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as an ordinary character.
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

std::string lineOf(const PasswordEntry& e) {
  return escapeField(e.host) + ':' + escapeField(e.port) + ':' + escapeField(e.database) + ':' +
         escapeField(e.user) + ':' + escapeField(e.password) + '\n';
}

foundation::Status failure(const std::filesystem::path& file, const std::string& what, int error) {
  return foundation::Status::failure("password file " + file.string() + ": " + what + ": " + std::strerror(error),
                                     error);
}

// Refuses a file that is not a regular file of ours or that others may use.
foundation::Status checkPrivate(int fd, const std::filesystem::path& file) {
  struct stat st{};
  // Asks the descriptor, not the path, so the verdict concerns the file that was opened even if
  // the name is given to another one.
  if (::fstat(fd, &st) != 0) return failure(file, "cannot inspect it", errno);
  if (!S_ISREG(st.st_mode)) return foundation::Status::failure("password file " + file.string() + " is not a file");
  // Covers all group and other bits: 0640 is refused, 0600 and 0400 pass.
  if (st.st_mode & 077) {
    return foundation::Status::failure("password file " + file.string() +
                                       " may be read or written by others; make it mode 0600");
  }
  return foundation::Status::success();
}

}  // namespace

foundation::Status appendPasswordEntry(const std::filesystem::path& file, const PasswordEntry& entry) {
  // The mode applies only to a new file, hence the check of an existing one below. O_NOFOLLOW
  // makes the open fail when the name is a symbolic link.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(file, "cannot open it", errno);
  auto status = checkPrivate(fd, file);
  if (status) {
    // Start on a line of our own when the file ends without a newline. (Built
    // front to back: GCC 12 at -O3 takes an insert at the front for an
    // overlapping copy, -Wrestrict.)
    std::string text;
    struct stat st{};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      // The first descriptor is write-only, so the last byte needs a second one. If it cannot be
      // read, last stays a newline and no separator is added.
      int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (reader >= 0) {
        if (::pread(reader, &last, 1, st.st_size - 1) != 1) last = '\n';
        ::close(reader);
      }
    }
    if (last != '\n') text.push_back('\n');
    text.append(lineOf(entry));
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      status = failure(file, "cannot write it", errno);
    } else if (::fsync(fd) != 0) {
      status = failure(file, "cannot sync it", errno);
    }
  }
  ::close(fd);
  return status;
}

foundation::Status removePasswordEntries(const std::filesystem::path& file, const PasswordEntry& entry) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? foundation::Status::success() : failure(file, "cannot open it", errno);
  auto status = checkPrivate(fd, file);
  ::close(fd);
  if (!status) return status;
  std::ifstream in(file, std::ios::binary);
  std::string kept, line;
  bool removed = false;
  while (std::getline(in, line)) {
    auto fields = splitFields(line);
    // The password is not compared, so entries that differ only in it all go. A line without
    // exactly five fields, such as a blank one, is kept.
    bool match = fields.size() == 5 && fields[0] == entry.host && fields[1] == entry.port &&
                 fields[2] == entry.database && fields[3] == entry.user;
    if (match) {
      removed = true;
    } else {
      // Keeps the raw line, escapes included, instead of building it again from its fields.
      kept += line + '\n';
    }
  }
  if (in.bad()) return failure(file, "cannot read it", EIO);
  if (!removed) return foundation::Status::success();
  return foundation::writeFileAtomically(file, kept);
}

}  // namespace mensaro::cloud
