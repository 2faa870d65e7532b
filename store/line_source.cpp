#include "store/line_source.h"

#include "platform/foundation/text.h"

#include <cstring>

namespace mensaro::store {

namespace {
// Below malloc's 64 KiB consolidation threshold: freeing a buffer this size
// after each of the 26 files does not make the allocator sweep its free lists.
constexpr std::size_t kReadBufferSize = 32 * 1024;
}  // namespace

FileLines::FileLines(std::filesystem::path file)
    : file_(std::move(file)),
      reader_(std::make_unique<foundation::LineReader>(file_, kReadBufferSize)) {}

bool FileLines::next(std::string_view& line) {
  if (!reader_->next(line)) return false;
  // Line breaks are ASCII, so checking every line checks the whole file.
  if (validUtf8_ && !foundation::isValidUtf8(line)) validUtf8_ = false;
  return true;
}

void FileLines::rewind() {
  reader_ = std::make_unique<foundation::LineReader>(file_, kReadBufferSize);
}

bool TextLines::next(std::string_view& line) {
  const char* base = text_.data();
  const std::size_t size = text_.size();
  while (pos_ < size) {
    const char* start = base + pos_;
    const std::size_t rest = size - pos_;
    // The first break: a line feed, or a carriage return before it.
    const void* lf = std::memchr(start, '\n', rest);
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size;
    if (breaks_ == Breaks::kAnyBreak) {
      if (const void* cr = std::memchr(start, '\r', end - pos_)) {
        end = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
      }
    }
    std::string_view candidate = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < size) {
      // CR LF is one break.
      if (text_[pos_] == '\r' && pos_ + 1 < size && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
    }
    if (!candidate.empty()) {
      line = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace mensaro::store
