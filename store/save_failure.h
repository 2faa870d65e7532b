#pragma once
// The text of a save-failure report, as MealPlan::reportSaveFailure sends it to
// the cloud node "errors":
//   "iOS version" + version + " unable to save " + file + " - " + quoted error
// where the error is in its debug form: enclosed in double quotes, with quotes,
// backslashes and control characters inside escaped by a backslash.
// Pure functions; safe from any thread.

#include <string>
#include <string_view>

namespace mensaro::store {

std::string debugQuoted(std::string_view text);
std::string saveFailureReport(std::string_view version, std::string_view fileName,
                              std::string_view error);

}  // namespace mensaro::store
