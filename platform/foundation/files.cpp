#include "platform/foundation/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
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

Status systemFailure(const char* what, const std::filesystem::path& file, int error) {
  return Status::failure(std::string("cannot ") + what + " " + file.string() + ": " +
                             std::strerror(error),
                         error);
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

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();

  if (int e = injectedFault(FileStep::open, file)) return systemFailure("create", file, e);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return systemFailure("create", file, errno);
  ::fchmod(fd, 0600);

  auto fail = [&](const char* what, int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return systemFailure(what, file, error);
  };

  if (int e = injectedFault(FileStep::write, file)) return fail("write", e);
  if (!writeAll(fd, text)) return fail("write", errno);
  if (int e = injectedFault(FileStep::sync, file)) return fail("sync", e);
  if (::fsync(fd) != 0) return fail("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("write", errno);
  if (int e = injectedFault(FileStep::rename, file)) return fail("replace", e);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("replace", errno);

  // Makes the rename itself durable. The new file is in place already, so a
  // failure here is not reported as a failed write.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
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
