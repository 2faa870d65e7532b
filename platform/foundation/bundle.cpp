/*
 * Loads the version, strings tables and colours into maps in the constructor, and most lookups
 * then read only those maps. main() builds the shared instance over the folder that
 * discoverResourceDirectory() picks. A broken file does not stop the loading: status_ keeps the
 * first problem and the remaining files are still read. imagePath() and currentLanguage() are the
 * exceptions, asking the file system and the environment on each call.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace mensaro::foundation {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

fs::path executableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working directory stands in.
  return ec ? fs::current_path(ec) : exe.parent_path();
}

bool hasInfo(const fs::path& dir) {
  std::error_code ec;
  // The error-code overload makes a missing folder give false instead of throwing.
  return fs::is_regular_file(dir / "Info.json", ec);
}

fs::path discoverResourceDirectory() {
  // An empty variable counts as unset. A set one is taken unchecked, so a wrong folder shows up in
  // resourceStatus().
  if (const char* env = std::getenv("MENSARO_RESOURCES"); env && *env) return env;
  const fs::path exeDir = executableDirectory();
  std::error_code ec;
  if (fs::is_directory(exeDir / "resources", ec)) return exeDir / "resources";
  if (fs::is_directory(exeDir / ".." / "share" / "mensaro", ec)) {
    return (exeDir / ".." / "share" / "mensaro").lexically_normal();
  }
  // In a build tree the executables sit in folders below the one resources
  // folder the build copies.
  for (fs::path dir = exeDir; dir.has_relative_path(); dir = dir.parent_path()) {
    // From /build/tools/bin this tries /build/tools/bin/resources, /build/tools/resources and
    // /build/resources, stopping before the root. Requiring Info.json passes over unrelated
    // folders of the same name.
    if (hasInfo(dir / "resources")) return dir / "resources";
  }
  // Nothing was found, so this path leads the constructor to report a missing folder.
  return exeDir / "resources";
}

// The JSON object in a file; none when missing or not an object.
std::optional<Json> readObject(const fs::path& file, std::string& problem) {
  std::string text;
  if (Status s = readFile(file, text); !s) {
    problem = s.message;
    return std::nullopt;
  }
  // The last argument turns exceptions off; malformed text gives a discarded value instead.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    problem = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  return json;
}

std::string languageOf(std::string_view value) {
  // Cuts off territory, encoding and further choices: "nl_NL.UTF-8" gives "nl", "en:nl" gives "en"
  // and "C.UTF-8" gives "c" after lowercasing. Without a separator the whole value is kept.
  const size_t end = value.find_first_of("_.@-:");
  std::string language(value.substr(0, end));
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

}  // namespace

const Bundle& Bundle::main() {
  // Initialisation of a local static is thread-safe, so simultaneous first calls still build one
  // bundle.
  static const Bundle bundle(discoverResourceDirectory());
  return bundle;
}

Bundle::Bundle(std::filesystem::path resourceDirectory) : dir_(std::move(resourceDirectory)) {
  std::error_code ec;
  if (!fs::is_directory(dir_, ec)) {
    status_ = Status::failure("resource folder " + dir_.string() + " is missing", ENOENT);
    return;
  }
  std::string problem;
  if (auto info = readObject(dir_ / "Info.json", problem)) {
    auto version = info->find("CFBundleShortVersionString");
    // A version that is not text leaves version_ empty without counting as a problem.
    if (version != info->end() && version->is_string()) version_ = version->get<std::string>();
  } else {
    status_ = Status::failure(problem);
  }
  // Every strings table is read up front, so lookups need no lock.
  for (const auto& entry : fs::directory_iterator(dir_ / "strings", ec)) {
    if (entry.path().extension() != ".json") continue;
    std::string tableProblem;
    auto json = readObject(entry.path(), tableProblem);
    if (!json) {
      // A later problem must not replace the first one; the broken table is skipped and lookups
      // fall through to English.
      if (status_.ok) status_ = Status::failure(tableProblem);
      continue;
    }
    // The file name without its extension is the language, so strings/nl.json fills tables_["nl"].
    // Lookups must use the same spelling and case.
    auto& table = tables_[entry.path().stem().string()];
    for (const auto& [key, value] : json->items()) {
      if (value.is_string()) table.emplace(key, value.get<std::string>());
    }
  }
  // Colours are optional: a missing file is no problem, while an unreadable one is.
  if (fs::exists(dir_ / "assets" / "colors.json", ec)) {
    std::string colorProblem;
    if (auto json = readObject(dir_ / "assets" / "colors.json", colorProblem)) {
      for (const auto& [name, schemes] : json->items()) {
        if (schemes.is_string()) {
          colors_[name]["light"] = colors_[name]["dark"] = schemes.get<std::string>();
          continue;
        }
        if (!schemes.is_object()) continue;
        for (const auto& [scheme, hex] : schemes.items()) {
          if (hex.is_string()) colors_[name][scheme] = hex.get<std::string>();
        }
      }
    } else if (status_.ok) {
      status_ = Status::failure(colorProblem);
    }
  }
}

Status Bundle::resourceStatus() const { return status_; }

std::optional<std::string> Bundle::shortVersionString() const { return version_; }

const std::map<std::string, std::string>& Bundle::table(const std::string& language) const {
  // Static, so the reference returned for an unknown language stays valid after the call.
  static const std::map<std::string, std::string> kEmpty;
  auto found = tables_.find(language);
  return found == tables_.end() ? kEmpty : found->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& language) const {
  const std::string lang = language.empty() ? currentLanguage() : language;
  for (const std::string& l : {lang, std::string("en")}) {
    const auto& strings = table(l);
    if (auto found = strings.find(key); found != strings.end()) return found->second;
  }
  return key;
}

std::optional<std::filesystem::path> Bundle::imagePath(const std::string& name) const {
  // Checked before the name becomes part of a path; a rejected name simply has no image.
  if (!paths::isPlainIdentifier(name)) return std::nullopt;
  fs::path file = dir_ / "assets" / (name + ".svg");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::optional<std::string> Bundle::colorHex(const std::string& name, const std::string& scheme) const {
  auto color = colors_.find(name);
  if (color == colors_.end()) return std::nullopt;
  auto hex = color->second.find(scheme);
  // Schemes do not stand in for each other: a colour that lists only "light" has none for "dark".
  if (hex == color->second.end()) return std::nullopt;
  return hex->second;
}

std::string Bundle::currentLanguage() {
  // The first usable value wins. LC_ALL=C with LANG=nl_NL.UTF-8 gives "en", because the C locale
  // ends the search at once.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string language = languageOf(value);
    if (language == "c" || language == "posix") return "en";
    // Any other length is not taken as a language code, and the next variable is tried.
    if (language.size() >= 2 && language.size() <= 3) return language;
  }
  return "en";
}

}  // namespace mensaro::foundation
