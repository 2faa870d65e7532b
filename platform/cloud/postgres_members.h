#pragma once
// Provisioning a household server: installing its tables, policies and write
// function, and adding or removing a member's login role. Run with the
// owner's connection (a role that owns the tables, or a superuser).
//
// A member's role is named by its user id and listed with its household; the
// server binds the id to the login, so no client can claim another's. Its
// generated password is stored on the server only as a SCRAM-SHA-256 verifier
// made here, and is handed over only through libpq's password file, never
// printed or logged. Identifiers and values reach the server as parameters or
// quoted by libpq. Any thread; each call opens a connection of its own.

#include "platform/cloud/cloud_location.h"
#include "platform/foundation/status.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mensaro::cloud {

// Installs (or refreshes) the schema at `location`.
foundation::Status initServer(const CloudLocation& location);

// Creates the login role of member `uid` of `household` (created when new),
// appends its password to `passwordFile`, and returns the member's URL
// (postgresql://UID@HOST:PORT/DB, without a password). Nothing is left on the
// server when the password file cannot be written.
std::optional<std::string> addMember(const CloudLocation& location, const std::string& uid,
                                     const std::string& household,
                                     const std::filesystem::path& passwordFile,
                                     foundation::Status& status);

// Drops member `uid`'s role and its rights, and its lines from `passwordFile`
// (empty: none). Its inbox and backup stay for the owner to remove. Refuses an
// id that is not a member, so no other role is ever dropped.
foundation::Status removeMember(const CloudLocation& location, const std::string& uid,
                                const std::filesystem::path& passwordFile);

}  // namespace mensaro::cloud
