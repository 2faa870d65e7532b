#pragma once
// Plan files that did not read cleanly (not well-formed UTF-8, or a read that
// failed part way), so that a save never replaces one silently: before the
// first save over such a file, it is kept beside the new one as
// "NAME.damaged" (replacing an older one) and storeHooks().keptDamagedFile
// says so.
//
// The load notes every file it reads; a later clean read of the same path
// forgets it. Process-wide, by full path; safe from any thread.

#include "platform/foundation/status.h"

#include <filesystem>
#include <string>

namespace mensaro::store {

inline constexpr const char* kDamagedSuffix = ".damaged";

// What the load found in `file`: read whole as UTF-8 (or missing), or not.
void noteFileReadCleanly(const std::filesystem::path& file, bool clean);

// Called before `file` is replaced. When it did not read cleanly it is kept
// as NAME.damaged and forgotten; a failure to keep it is returned, and the
// caller must then leave the file as it is.
foundation::Status keepDamagedFile(const std::filesystem::path& file);

}  // namespace mensaro::store
