#pragma once
// Where a process keeps its files. Everything lives under one root:
// $MENSARO_HOME, else $XDG_DATA_HOME/mensaro, else ~/.local/share/mensaro.
//
//   containers/<bundle id>/Documents/           documents folder (plan files)
//   containers/<bundle id>/Preferences.sqlite   standard defaults
//   groups/<group>/Preferences.sqlite           an app group's shared suite
//   cloud.sqlite                                embedded cloud database
//   watch/                                      the paired watch
//
// Folders are created on first use with mode 0700 (the functions returning a
// file create its folder, not the file). The root is read from the environment
// on every call, so a test may point it elsewhere with setenv. Any thread.

#include <filesystem>
#include <string>

namespace mensaro::foundation {

inline constexpr const char* kAppGroup = "group.mensaro.contents";
inline constexpr const char* kAppBundleId = "mensaro.app";
inline constexpr const char* kDayWidgetBundleId = "mensaro.app.DayWidgetExtension";
inline constexpr const char* kCartWidgetBundleId = "mensaro.app.CartWidgetExtension";

// The running executable's bundle id; "mensaro.app" until set (once, in main).
void setBundleIdentifier(std::string bundleId);
const std::string& bundleIdentifier();

namespace paths {

std::filesystem::path root();
std::filesystem::path containerDirectory(const std::string& bundleId);
// Documents folder of the running process (created when missing).
std::filesystem::path documentsDirectory();
std::filesystem::path documentsDirectory(const std::string& bundleId);
std::filesystem::path standardDefaultsFile(const std::string& bundleId);
std::filesystem::path groupDirectory(const std::string& group);
std::filesystem::path groupDefaultsFile(const std::string& group);
std::filesystem::path cloudDatabaseFile();
std::filesystem::path watchDirectory();

// The root as a usable folder (created when missing); otherwise one line
// naming it and why ("… is a file, not a folder"). Tools check it once at
// start, so a wrong root stops them instead of failing every file after.
std::string rootProblem();

// Creates `dir` and its parents with mode 0700; false when it cannot.
bool ensurePrivateDirectory(const std::filesystem::path& dir);

// True for a name that is safe as one path component: letters, digits, ".",
// "-" and "_", not starting with "." and without "..". Bundle ids and group
// names from outside (a command line) are checked with it before use.
bool isPlainIdentifier(const std::string& name);

}  // namespace paths
}  // namespace mensaro::foundation
