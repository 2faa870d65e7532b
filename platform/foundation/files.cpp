#include "platform/foundation/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mensaro::foundation {
namespace {

std::mutex& injectorMutex() {
  static std::mutex mutex;
  return mutex;
}

FileFaultInjector& injectorStorage() {
  static FileFaultInjector injector;
  return injector;
}

// The injected errno for a step, 0 to go ahead.
int injectedFault(FileStep step, const std::filesystem::path& file) {
  FileFaultInjector injector;
  {
    std::lock_guard lock(injectorMutex());
    injector = injectorStorage();
  }
  return injector ? injector(step, file) : 0;
}

// Built with append: GCC 12 at -O3 takes "std::string + const char*" chains
// for overlapping copies (-Wrestrict).
Status systemFailure(const char* what, const std::filesystem::path& file, int error) {
  std::string message = "cannot ";
  message.append(what).append(" ").append(file.string()).append(": ").append(std::strerror(error));
  return Status::failure(std::move(message), error);
}

// A name that another writer may take at any moment is tried this often.
constexpr int kMaxNameAttempts = 16;

// Unnamed files need /proc to be linked without privileges.
bool procFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// The temporary file of one write, open for writing. Unnamed (O_TMPFILE) when
// `named` is empty; otherwise a fixed name this process holds an exclusive
// lock on, removed again unless `keepName` is set.
struct StagedFile {
  int fd = -1;
  std::string named;
  bool keepName = false;

  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    if (!named.empty() && !keepName) ::unlink(named.c_str());  // still under the lock
    if (fd >= 0) ::close(fd);
  }
};

bool unnamedUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Opens the fixed name `temp` and locks it. A writer that waited for the lock
// while the holder renamed the file away opens the name again.
int openLockedTemporary(const std::string& temp, StagedFile& staged) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    struct stat held {}, current {};
    if (::fstat(fd, &held) == 0 && ::stat(temp.c_str(), &current) == 0 &&
        held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
      staged.fd = fd;
      staged.named = temp;
      if (::ftruncate(fd, 0) != 0) return errno;  // a crashed writer's leftovers
      return 0;
    }
    ::close(fd);
  }
  return EAGAIN;
}

// Creates the temporary file in `dir` (unnamed where possible, else `temp`),
// writes `text` and makes it durable. 0 or the errno; `what` names the step.
int stage(const std::filesystem::path& dir, const std::string& temp,
          const std::filesystem::path& file, std::string_view text, StagedFile& staged,
          const char*& what) {
  what = "create";
  const bool tryUnnamed = procFdAvailable() && injectedFault(FileStep::unnamed, file) == 0;
  if (int e = injectedFault(FileStep::open, file)) return e;
  if (tryUnnamed) {
    staged.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (staged.fd < 0 && !unnamedUnsupported(errno)) return errno;
  }
  if (staged.fd < 0) {
    if (int e = openLockedTemporary(temp, staged)) return e;
  }
  ::fchmod(staged.fd, 0600);
  what = "write";
  if (int e = injectedFault(FileStep::write, file)) return e;
  if (!writeAll(staged.fd, text)) return errno;
  what = "sync";
  if (int e = injectedFault(FileStep::sync, file)) return e;
  if (::fsync(staged.fd) != 0) return errno;
  return 0;
}

// Gives the unnamed file `fd` the name `path`; fails with EEXIST when taken.
int linkUnnamed(int fd, const std::filesystem::path& path) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Makes a rename or link in `dir` durable. The new file is in place already,
// so a failure here is not reported as a failed write.
void syncFolder(const std::filesystem::path& dir) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : ".";
}

// Position just past the line break that starts at `i` (CR LF counts as one).
size_t pastBreak(std::string_view text, size_t i) {
  return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
}

// The first LF or CR in [from, to): memchr for the LF, then for a CR before it.
size_t findBreak(const char* data, size_t from, size_t to) {
  if (from >= to) return to;
  const void* lf = std::memchr(data + from, '\n', to - from);
  size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : to;
  const void* cr = std::memchr(data + from, '\r', end - from);
  return cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
}

}  // namespace

void setFileFaultInjector(FileFaultInjector injector) {
  std::lock_guard lock(injectorMutex());
  injectorStorage() = std::move(injector);
}

std::filesystem::path temporaryFileFor(const std::filesystem::path& file) {
  std::string name = ".";
  name.append(file.filename().string()).append(".tmp");  // see systemFailure
  return folderOf(file) / name;
}

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path dir = folderOf(file);
  const std::string temp = temporaryFileFor(file).string();
  StagedFile staged;
  const char* what = "create";
  if (int e = stage(dir, temp, file, text, staged, what)) return systemFailure(what, file, e);

  if (staged.named.empty()) {
    // Named only for the moment before the rename. Another writer of the same
    // file may take the name in between; then both try again, and the file
    // ends up as one of them wrote it.
    int error = EAGAIN;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      ::unlink(temp.c_str());  // a crashed writer's leftover
      if ((error = injectedFault(FileStep::link, file))) return systemFailure("replace", file, error);
      error = linkUnnamed(staged.fd, temp);
      if (error == EEXIST) continue;
      if (error) return systemFailure("replace", file, error);
      if ((error = injectedFault(FileStep::rename, file)) == 0 &&
          ::rename(temp.c_str(), file.c_str()) == 0) {
        syncFolder(dir);
        return Status::success();
      }
      if (error == 0) error = errno;
      if (error != ENOENT) {
        ::unlink(temp.c_str());
        return systemFailure("replace", file, error);
      }
    }
    return systemFailure("replace", file, error);
  }

  if (int e = injectedFault(FileStep::rename, file)) return systemFailure("replace", file, e);
  if (::rename(temp.c_str(), file.c_str()) != 0) return systemFailure("replace", file, errno);
  staged.keepName = true;  // it is the target now
  syncFolder(dir);
  return Status::success();
}

Status writeNewFile(const std::filesystem::path& folder, std::string_view text,
                    const std::function<std::filesystem::path(int attempt)>& name,
                    int maxAttempts, std::filesystem::path* written) {
  const std::string temp = (folder / ".pending.tmp").string();
  StagedFile staged;
  const char* what = "create";
  if (int e = stage(folder, temp, folder, text, staged, what)) return systemFailure(what, folder, e);
  std::filesystem::path target = folder;
  int error = EEXIST;
  for (int attempt = 0; attempt < maxAttempts && error == EEXIST; ++attempt) {
    target = name(attempt);
    if ((error = injectedFault(FileStep::link, target))) break;
    if (staged.named.empty()) {
      error = linkUnnamed(staged.fd, target);
    } else {
      error = ::link(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error) return systemFailure("create", target, error);
  syncFolder(folder);
  if (written) *written = target;
  return Status::success();
}

LineReader::LineReader(const std::filesystem::path& file, size_t bufferSize)
    : path_(file), buffer_(std::max<size_t>(bufferSize, 16)) {
  file_ = std::fopen(file.c_str(), "rbe");
  if (!file_) {
    status_ = systemFailure("open", file, errno);
    return;
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);  // our own buffer is enough
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::fill() {
  if (eof_ || !file_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    scanned_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
  size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (n == 0) {
    eof_ = true;
    if (std::ferror(file_)) status_ = systemFailure("read", path_, errno);
    return false;
  }
  end_ += n;
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (!status_.ok) return false;
  for (;;) {
    if (skipLeadingLf_) {
      if (begin_ == end_ && !fill()) return false;
      skipLeadingLf_ = false;
      if (buffer_[begin_] == '\n') ++begin_;
      scanned_ = std::max(scanned_, begin_);
    }
    const size_t at = findBreak(buffer_.data(), std::max(scanned_, begin_), end_);
    if (at < end_) {
      const size_t start = begin_;
      const char terminator = buffer_[at];
      begin_ = at + 1;
      if (terminator == '\r') {
        if (begin_ < end_) {
          if (buffer_[begin_] == '\n') ++begin_;
        } else {
          skipLeadingLf_ = true;  // the LF of a CR LF may be in the next read
        }
      }
      scanned_ = begin_;
      if (at == start) continue;  // empty line
      line = std::string_view(buffer_.data() + start, at - start);
      return true;
    }
    scanned_ = end_;
    if (!fill()) {
      if (!status_.ok || begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return true;
    }
  }
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void forEachLine(std::string_view text, const std::function<void(std::string_view)>& line) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t at = findBreak(text.data(), begin, text.size());
    if (at > begin) line(text.substr(begin, at - begin));
    if (at == text.size()) break;
    begin = pastBreak(text, at);
  }
}

Status readFile(const std::filesystem::path& file, std::string& out) {
  out.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", file, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      out.clear();
      return systemFailure("read", file, error);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return Status::success();
}

}  // namespace mensaro::foundation
