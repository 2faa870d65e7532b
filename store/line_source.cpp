#include "store/line_source.h"

namespace mensaro::store {

FileLines::FileLines(std::filesystem::path file)
    : file_(std::move(file)), reader_(std::make_unique<foundation::LineReader>(file_)) {}

void FileLines::rewind() { reader_ = std::make_unique<foundation::LineReader>(file_); }

bool TextLines::next(std::string_view& line) {
  const std::string_view breakChars = breaks_ == Breaks::kAnyBreak ? "\r\n" : "\n";
  while (pos_ < text_.size()) {
    std::size_t end = text_.find_first_of(breakChars, pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view candidate = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size()) {
      // CR LF is one break.
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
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
