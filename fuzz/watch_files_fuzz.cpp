// Fuzz target for the paired-watch folder's files: the application context
// and a queued transfer are JSON objects of texts that another process (the
// watch side) writes. The input is one such file; it is read the way the
// session reads it, and what parses must survive being written back.

#include "platform/watchconnectivity/folder_watch_session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mensaro::watchconnectivity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const std::optional<Payload> payload = parsePayload(input, &problem);
  if (!payload) {
    if (problem.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // Written back, it reads as the same payload (texts that are not UTF-8
  // are replaced on the way out, so only compare when they round-trip).
  const std::string written = payloadToJson(*payload);
  const std::optional<Payload> again = parsePayload(written);
  if (!again) __builtin_trap();
  if (payloadToJson(*again) != written) __builtin_trap();
  return 0;
}
