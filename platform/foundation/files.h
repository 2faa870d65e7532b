#pragma once
// Whole-file atomic writes and a streaming line reader.
//
// writeFileAtomically writes to a temporary file in the same folder, fsyncs it,
// renames it over the target and fsyncs the folder: a reader sees the old file
// or the new one, never a torn or partial one. On failure the old file stays and
// the temporary file is removed. A crash leaves nothing behind for good: the
// temporary file has no name while it is written (O_TMPFILE) and gets the
// fixed name temporaryFileFor(target) only for the moment before the rename;
// where the file system has no unnamed files, that fixed name is written
// under a lock. Either way the next write of the same target replaces it.
//
// writeNewFile does the same for a file that must never replace another (a
// queue entry): the whole text is linked under the first free name.
//
// LineReader streams a file and yields its lines without terminators, split at
// LF, CR and CR LF, never an empty line. It holds one buffer (grown only for a
// line longer than the buffer); the view it yields is valid until the next call.

#include "platform/foundation/status.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::foundation {

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text);

// The one temporary name a write of `file` may leave after a crash:
// ".NAME.tmp" beside it.
std::filesystem::path temporaryFileFor(const std::filesystem::path& file);

// Writes `text` into `folder` under name(attempt) for attempt 0, 1, ...: a
// name already taken is never replaced, the next one is tried, up to
// `maxAttempts`. `written` receives the name that was used. A crash leaves at
// most ".pending.tmp" in the folder, which the next call replaces.
Status writeNewFile(const std::filesystem::path& folder, std::string_view text,
                    const std::function<std::filesystem::path(int attempt)>& name,
                    int maxAttempts, std::filesystem::path* written = nullptr);

// Test seam for fault injection: called before each step of an atomic write;
// a non-zero errno makes that step fail as if the system had said so. `link`
// gives the unnamed file its temporary or final name; `unnamed` is asked
// before an unnamed file is tried, and a non-zero answer makes the write use
// the locked fixed name instead (as on a file system without O_TMPFILE).
enum class FileStep { open, write, sync, rename, link, unnamed };
using FileFaultInjector = std::function<int(FileStep step, const std::filesystem::path& file)>;
void setFileFaultInjector(FileFaultInjector injector);  // empty function = none

class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& file, size_t bufferSize = 64 * 1024);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Open failed, or a read failed part way: the system's error.
  const Status& status() const { return status_; }
  bool isOpen() const { return file_ != nullptr; }
  // Next non-empty line; false at the end or on a read error.
  bool next(std::string_view& line);

 private:
  bool fill();
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  Status status_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t scanned_ = 0;  // [begin_, scanned_) holds no line break
  bool eof_ = false;
  bool skipLeadingLf_ = false;  // the previous line ended in CR at a buffer edge
};

// Splits text already in memory the same way (a backup text, a payload).
// Calls `line` for each non-empty line in order.
void forEachLine(std::string_view text, const std::function<void(std::string_view)>& line);

// Writes all of `text` to `fd`, again after EINTR and short writes; false
// (errno set) when a write fails.
bool writeAll(int fd, std::string_view text);

// Reads a whole file (tests and tools; the store's readers stream).
Status readFile(const std::filesystem::path& file, std::string& out);

}  // namespace mensaro::foundation
