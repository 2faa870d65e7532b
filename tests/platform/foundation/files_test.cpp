/*
 * Checks atomic file writing and line splitting against real files in temporary folders. The write
 * tests install a fault injector that can make a chosen step fail, then look at the returned
 * Status, the target's contents and the number of entries in the folder. The injector is global,
 * so a test that installs one clears it again before checking results. The line tests run one
 * shared table of texts through both LineReader and forEachLine, which have to split alike.
 */
#include "platform/foundation/files.h"

#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace mensaro::foundation {
namespace {

using testing::TempDir;

std::string contents(const std::filesystem::path& file) {
  std::string text;
  EXPECT_TRUE(readFile(file, text).ok) << file;
  return text;
}

// Goes around the writer under test, so a test can plant files of its own. Binary mode keeps line
// breaks exactly as given.
void writeRaw(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Counts hidden files too, so a leftover temporary whose name starts with a dot is noticed. Only
// "." and ".." are skipped by the iterator.
size_t entriesIn(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(WriteFileAtomicallyTest, CreatesAndReplacesPrivateFiles) {
  TempDir dir;
  const auto file = dir / "weekplanner.csv";
  ASSERT_TRUE(writeFileAtomically(file, "\nfirst;ä").ok);
  EXPECT_EQ(contents(file), "\nfirst;ä");
  // Replacing with nothing shows that no tail of the longer old text survives.
  ASSERT_TRUE(writeFileAtomically(file, "").ok);
  EXPECT_EQ(contents(file), "");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entriesIn(dir.path()), 1u);  // no temporary file left
}

// Both ways of writing: an unnamed temporary file, and the locked fixed name
// of a file system without unnamed files.
enum class Staging { unnamed, fixedName };

// Installs an injector that is asked before each step: 0 lets the step go ahead, an errno value
// makes it fail. Failing the `unnamed` step with EOPNOTSUPP sends the writer to the fixed name.
// That step is answered here and is not passed on to `faults`.
void useStaging(Staging staging, std::function<int(FileStep, const std::filesystem::path&)> faults = {}) {
  setFileFaultInjector([staging, faults](FileStep step, const std::filesystem::path& target) {
    if (step == FileStep::unnamed) return staging == Staging::fixedName ? EOPNOTSUPP : 0;
    return faults ? faults(step, target) : 0;
  });
}

TEST(WriteFileAtomicallyTest, AFailingStepKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    Staging staging;
    FileStep step;
    int error;
  };
  // The fixed-name rows have no `link` step, since a file that has a name from the start needs
  // none given to it.
  const Case cases[] = {
      {Staging::unnamed, FileStep::open, EMFILE},   {Staging::unnamed, FileStep::write, ENOSPC},
      {Staging::unnamed, FileStep::sync, EIO},      {Staging::unnamed, FileStep::link, EMLINK},
      {Staging::unnamed, FileStep::rename, EXDEV},  {Staging::fixedName, FileStep::open, EACCES},
      {Staging::fixedName, FileStep::write, ENOSPC}, {Staging::fixedName, FileStep::sync, EIO},
      {Staging::fixedName, FileStep::rename, EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "staging " << static_cast<int>(c.staging) << " step "
                                      << static_cast<int>(c.step));
    TempDir dir;
    const auto file = dir / "notes.csv";
    // Written before the injector is installed, so there is an old file to lose.
    ASSERT_TRUE(writeFileAtomically(file, "old contents").ok);
    bool failed = false;
    useStaging(c.staging, [&](FileStep step, const std::filesystem::path& target) {
      EXPECT_EQ(target, file);
      // Tested before `failed` is updated, so the failing step itself passes and a later one is
      // reported. After an error the writer must not go on to another injected step.
      EXPECT_FALSE(failed) << "a step ran after the failing one";
      failed = failed || step == c.step;
      return step == c.step ? c.error : 0;
    });
    Status status = writeFileAtomically(file, "new contents that never land");
    // The injected lambda refers to `failed` and `c` of this round, so it has to be gone before
    // they are. It would also disturb later writes.
    setFileFaultInjector({});
    EXPECT_TRUE(failed);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.code, c.error);
    EXPECT_NE(status.message.find("notes.csv"), std::string::npos) << status.message;
    EXPECT_EQ(contents(file), "old contents");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
}

// A crash between naming the temporary file and the rename leaves the fixed
// temporary name; the next write of the same file takes it away.
TEST(WriteFileAtomicallyTest, TheNextWriteReplacesATemporaryACrashLeft) {
  for (Staging staging : {Staging::unnamed, Staging::fixedName}) {
    SCOPED_TRACE(static_cast<int>(staging));
    TempDir dir;
    const auto file = dir / "recipes.csv";
    // Stands in for the crash: a half-written file already sits under the name the writer will
    // want to use.
    writeRaw(temporaryFileFor(file), "half a file from a crashed writer");
    EXPECT_EQ(temporaryFileFor(file).filename(), ".recipes.csv.tmp");
    useStaging(staging);
    Status status = writeFileAtomically(file, "whole");
    setFileFaultInjector({});
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(contents(file), "whole");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
}

TEST(WriteNewFileTest, TakesTheFirstFreeNameAndNeverReplacesOne) {
  for (Staging staging : {Staging::unnamed, Staging::fixedName}) {
    SCOPED_TRACE(static_cast<int>(staging));
    TempDir dir;
    writeRaw(dir / "0.json", "taken");
    writeRaw(dir / "1.json", "taken");
    // Maps an attempt number to a candidate path: 0 gives "0.json", 1 gives "1.json". Both are
    // taken, so the first write lands on "2.json".
    auto name = [&](int attempt) { return dir / (std::to_string(attempt) + ".json"); };
    useStaging(staging);
    std::filesystem::path written;
    Status status = writeNewFile(dir.path(), "new", name, 5, &written);
    // Three attempts cover 0, 1 and 2. The write above has just taken the last of these, so no
    // name is left and EEXIST comes back.
    Status full = writeNewFile(dir.path(), "more", name, 3);
    setFileFaultInjector({});
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(written, dir / "2.json");
    EXPECT_EQ(contents(dir / "0.json"), "taken");
    EXPECT_EQ(contents(dir / "2.json"), "new");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.code, EEXIST);
    EXPECT_EQ(entriesIn(dir.path()), 3u);  // no temporary file left
  }
}

TEST(WriteFileAtomicallyTest, AnUnwritableFolderIsOneClearError) {
  TempDir dir;
  // The writer does not create the missing parent folder; it reports ENOENT.
  Status status = writeFileAtomically(dir / "missing" / "file.csv", "x");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.code, ENOENT);
  EXPECT_NE(status.message.find("missing"), std::string::npos);
}

// Copies each line into a string, so the result does not depend on the reader, which ends with
// this function. next() returns false both at the end and on an error, which is why status() is
// checked after the loop.
std::vector<std::string> readLines(const std::filesystem::path& file, size_t bufferSize) {
  LineReader reader(file, bufferSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  EXPECT_TRUE(reader.status().ok) << reader.status().message;
  return lines;
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& lineCases() {
  using namespace std::string_literals;
  // Runs of breaks yield no empty lines. The `s` suffix keeps the bytes after a NUL, where a plain
  // literal turned into a string would stop. The 37-character line is longer than each of the
  // small buffers used below, so it has to be pieced together from several reads.
  static const std::vector<LineCase> cases = {
      {"empty", "", {}},
      {"only breaks", "\n\r\n\r\r\n\n", {}},
      {"leading break as records are written", "\na;b\nc;d", {"a;b", "c;d"}},
      {"trailing break", "one\ntwo\n", {"one", "two"}},
      {"CR", "one\rtwo\rthree", {"one", "two", "three"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"mixed, empty lines dropped", "a\r\n\r\nb\n\nc\r\rd", {"a", "b", "c", "d"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "b"}},
      {"NUL bytes are plain bytes", "a\0b\nc\0"s, {"a\0b"s, "c\0"s}},
      {"invalid UTF-8 is kept", "\xff\xfe\r\n\xc3(", {"\xff\xfe", "\xc3("}},
      {"long lines around buffer edges",
       std::string(37, 'x') + "\r\n" + std::string(15, 'y') + "\r" + std::string(16, 'z') + "\r\n",
       {std::string(37, 'x'), std::string(15, 'y'), std::string(16, 'z')}},
  };
  return cases;
}

TEST(LineReaderTest, SplitsAtEveryKindOfBreakAtEveryBufferSize) {
  TempDir dir;
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.name);
    writeRaw(dir / "lines", c.text);
    // Small buffers put every break, and a CR LF split in two, on an edge.
    for (size_t size : {16, 17, 18, 19, 20, 23, 64 * 1024}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(readLines(dir / "lines", size), c.lines);
    }
  }
}

TEST(LineReaderTest, ForEachLineSplitsTextTheSameWay) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // The view is copied at once, and the same expected lists are used as for LineReader, so the
    // two cannot drift apart unnoticed.
    forEachLine(c.text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(LineReaderTest, ReadsALineOfTenMegabytes) {
  TempDir dir;
  // At 10 MiB the line is 160 times the 64 KiB buffer. The NUL put inside it must not end it
  // early.
  std::string big(10 * 1024 * 1024, 'm');
  big[12345] = '\0';
  writeRaw(dir / "big", "first\r\n" + big + "\r\nlast");
  std::vector<std::string> lines = readLines(dir / "big", 64 * 1024);
  // Fatal, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "last");
}

TEST(LineReaderTest, MissingFileAndFolderReportTheSystemError) {
  TempDir dir;
  {
    LineReader reader(dir / "absent.csv");
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.status().code, ENOENT);
    std::string_view line;
    EXPECT_FALSE(reader.next(line));
  }
  {
    LineReader reader(dir.path());  // opens, then reading fails
    std::string_view line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_FALSE(reader.status().ok);
    EXPECT_EQ(reader.status().code, EISDIR);
  }
  // Starts non-empty to show that a failed read clears the caller's string and does not leave
  // stale text in it.
  std::string text = "kept?";
  Status status = readFile(dir / "absent.csv", text);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.code, ENOENT);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace mensaro::foundation
