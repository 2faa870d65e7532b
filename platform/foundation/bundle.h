#pragma once
// The running executable's bundle: its resource folder with Info.json (version
// text), strings tables (one JSON object per language: strings/en.json,
// strings/nl.json) and assets (assets/<name>.svg images, assets/colors.json).
//
// The resource folder is $MENSARO_RESOURCES when set, else "resources" beside
// the executable, else ../share/mensaro beside it, else the first "resources"
// folder holding Info.json in a folder above the executable's (a build tree).
// A missing folder is not an error here: lookups then fall back (no version,
// the key itself, no asset), and resourceStatus() says what is missing.
//
// Everything is read when the bundle is made; afterwards it is immutable and
// any thread may use it. Bundle::main() is made once, on first use.

#include "platform/foundation/status.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mensaro::foundation {

class Bundle {
 public:
  static const Bundle& main();
  // A bundle over an explicit folder (tests, tools).
  explicit Bundle(std::filesystem::path resourceDirectory);

  const std::filesystem::path& resourceDirectory() const { return dir_; }
  Status resourceStatus() const;

  // Info.json "CFBundleShortVersionString", only when it is text.
  std::optional<std::string> shortVersionString() const;

  // Text of `key` in the strings table of `language` ("en", "nl"); the English
  // table next; the key itself last. Empty language = currentLanguage().
  std::string localizedString(const std::string& key, const std::string& language = "") const;

  // File of an image asset (assets/<name>.svg), none when missing.
  std::optional<std::filesystem::path> imagePath(const std::string& name) const;
  // Hex text of a colour asset for a scheme ("light" / "dark").
  std::optional<std::string> colorHex(const std::string& name, const std::string& scheme) const;

  // Two-letter language from LANGUAGE, LC_ALL, LC_MESSAGES, LANG; "en" without.
  static std::string currentLanguage();

 private:
  const std::map<std::string, std::string>& table(const std::string& language) const;
  std::filesystem::path dir_;
  Status status_;
  std::optional<std::string> version_;
  std::map<std::string, std::map<std::string, std::string>> tables_;
  // Colour name -> scheme -> hex text. A colour given as one text serves both.
  std::map<std::string, std::map<std::string, std::string>> colors_;
};

}  // namespace mensaro::foundation
