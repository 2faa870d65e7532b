#pragma once
// Where a reader takes its lines from: a plan file streamed from disk
// (FileLines, over foundation::LineReader) or a text already in memory
// (TextLines: a backup text of the shared suite, a fuzz input). Lines never
// carry their terminator; empty lines are never yielded.
//
// A source belongs to one reader on one thread. The view handed out by next()
// stays valid until the next call to next() or rewind().

#include "platform/foundation/files.h"
#include "platform/foundation/status.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace mensaro::store {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Next non-empty line; false at the end or after a read error.
  virtual bool next(std::string_view& line) = 0;
  // Not ok when the source could not be opened or a read failed.
  virtual const foundation::Status& status() const = 0;
  // Starts again from the first line (the repair pass of the week-keyed files).
  virtual void rewind() = 0;
  // False once a line that is not well-formed UTF-8 has been read.
  virtual bool validUtf8() const { return true; }
};

class FileLines final : public LineSource {
 public:
  explicit FileLines(std::filesystem::path file);
  bool next(std::string_view& line) override;
  const foundation::Status& status() const override { return reader_->status(); }
  void rewind() override;
  bool validUtf8() const override { return validUtf8_; }

 private:
  std::filesystem::path file_;
  std::unique_ptr<foundation::LineReader> reader_;
  bool validUtf8_ = true;
};

class TextLines final : public LineSource {
 public:
  // kAnyBreak splits like a plan file (LF, CR and CR LF); kLineFeed splits at
  // line feeds only, as the shared-suite backups are split.
  enum class Breaks { kAnyBreak, kLineFeed };
  explicit TextLines(std::string_view text, Breaks breaks = Breaks::kAnyBreak)
      : text_(text), breaks_(breaks) {}
  bool next(std::string_view& line) override;
  const foundation::Status& status() const override { return status_; }
  void rewind() override { pos_ = 0; }

 private:
  std::string_view text_;
  Breaks breaks_;
  std::size_t pos_ = 0;
  foundation::Status status_;
};

}  // namespace mensaro::store
