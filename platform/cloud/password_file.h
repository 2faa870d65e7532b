#pragma once
// libpq's password file (the one PGPASSFILE names): lines of
// host:port:database:user:password, with ":" and "\" inside a field escaped
// by "\". The file holds secrets, so it is kept owner-only (mode 0600): one
// that others may read or write is refused rather than used. Any thread.

#include "platform/foundation/status.h"

#include <filesystem>
#include <string>

namespace mensaro::cloud {

struct PasswordEntry {
  std::string host, port, database, user, password;
};

// Appends `entry` (creating the file with mode 0600) and syncs it.
foundation::Status appendPasswordEntry(const std::filesystem::path& file, const PasswordEntry& entry);

// Rewrites the file without the lines for `entry`'s host, port, database and
// user (its password is ignored). A missing file has nothing to remove.
foundation::Status removePasswordEntries(const std::filesystem::path& file, const PasswordEntry& entry);

}  // namespace mensaro::cloud
