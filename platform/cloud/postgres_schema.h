#pragma once
// The server's tables, row-level security and write function, as one script
// that installs them into a schema (idempotent; run under the installer's
// advisory lock).
//
// Who may do what is decided by the server, from the login role alone
// (session_user): a household member's role is named by its user id and
// listed in `members` with its household. Members get SELECT on the tree and
// the change log, filtered by policies to their own inbox and backup, and
// write only through replace_subtree(), a SECURITY DEFINER function that
// checks the place, the record's author and the size before it changes
// anything. The owner of the tables (or a superuser) is not restricted.
//
// Wake-ups: a write notifies the channel of the household that owns the
// place (a random name only its members can learn through wake_channel()),
// or the schema's base channel for places outside any household; the
// notification carries no payload.

#include <cstdint>
#include <string>

namespace mensaro::cloud {

// The most a single write may carry, in bytes of texts and leaf paths.
inline constexpr std::int64_t kMaxValueBytes = 16 * 1024 * 1024;
// How many change-log entries the server keeps.
inline constexpr std::int64_t kKeptChanges = 10000;

// The SQL of the write function's signature, for grants and lookups.
inline constexpr const char* kReplaceFunction =
    "replace_subtree(text, text[], smallint[], text[], bigint[], text)";

// The script installing everything into `schemaIdent` (an already quoted
// identifier, also the pinned search path of the functions); `baseChannel`
// is a quoted literal naming the channel of places outside any household.
std::string serverSchemaScript(const std::string& schemaIdent, const std::string& baseChannel);

}  // namespace mensaro::cloud
