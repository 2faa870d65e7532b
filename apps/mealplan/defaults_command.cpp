// mealplan defaults read|write|delete DOMAIN [KEY] [-string|-int|-bool|-float VALUE]
//
// Reads and writes a defaults suite by hand, like the `defaults` tool of other
// systems. DOMAIN is a bundle id (that container's standard defaults) or an
// app group ("group.mensaro.contents", the shared suite). `read` prints JSON:
// the value of KEY, or without KEY the whole suite as one object. The type
// flags take one dash or two; without a flag the value is text.

#include "apps/mealplan/command_registry.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace mensaro::mealplan {
namespace {

using foundation::DefaultsValue;
using foundation::UserDefaults;
using Json = nlohmann::json;

constexpr const char* kUsage =
    "usage: mealplan defaults read|write|delete DOMAIN [KEY] [-string|-int|-bool|-float VALUE]";

// Packs three bytes into 24 bits and emits them as four 6-bit digits, with "=" in place of digits
// that have no input byte. The two bytes 4D 61 give n = 4D6100 in hex, the digits 19, 22 and 4,
// and so "TWE=". Empty input gives an empty string.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Data prints as base64 text.
Json toJson(const DefaultsValue& value) {
  // The branch is chosen at compile time from the type the value holds; arrays and dictionaries
  // recurse through toJson for their items.
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, foundation::DefaultsData>) {
          return base64(v.bytes);
        } else if constexpr (std::is_same_v<T, foundation::DefaultsArray>) {
          Json array = Json::array();
          for (const auto& item : v) array.push_back(toJson(item));
          return array;
        } else if constexpr (std::is_same_v<T, foundation::DefaultsDictionary>) {
          Json object = Json::object();
          for (const auto& [key, item] : v) object[key] = toJson(item);
          return object;
        } else {
          // The remaining types go straight to the JSON constructor, so a type added to the
          // variant must be convertible by it or get a branch of its own.
          return Json(v);
        }
      },
      value.storage());
}

// Indented by two spaces for reading. Stored text that is not valid UTF-8 gets replacement
// characters, because the default handler would throw.
void print(const Json& json) {
  std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The domain is checked first because it goes on to select a file. The "group." test matches only
// at position 0, so "my.group.x" is treated as a bundle id.
UserDefaults suiteOf(const std::string& domain) {
  if (!foundation::paths::isPlainIdentifier(domain)) {
    throw CommandFailed("defaults: \"" + domain +
                        "\" is not a domain (a bundle id or an app group, without \"/\" or \"..\")");
  }
  if (domain.rfind("group.", 0) == 0) return UserDefaults::suite(domain);
  return UserDefaults::atFile(foundation::paths::standardDefaultsFile(domain));
}

// Expects one of the four names typeFlag returns; whatever is not "string", "int" or "float" is
// read as a Boolean. Text that does not fit its type throws, so the caller never stores a partial
// parse.
DefaultsValue parseValue(const std::string& type, const std::string& text) {
  if (type == "string") return DefaultsValue(text);
  if (type == "int") {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be compared as well:
    // "12x" parses 12 and is refused for the rest. Overflow is reported through ec, and leading
    // blanks or a "+" are not accepted.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
      throw CommandFailed("defaults: \"" + text + "\" is not an integer");
    }
    return DefaultsValue(value);
  }
  if (type == "float") {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
      throw CommandFailed("defaults: \"" + text + "\" is not a number");
    }
    return DefaultsValue(value);
  }
  std::string lower = text;
  // Lowers ASCII letters only, independent of the locale, so "YES" and "True" are accepted.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "true" || lower == "yes" || lower == "1") return DefaultsValue(true);
  if (lower == "false" || lower == "no" || lower == "0") return DefaultsValue(false);
  throw CommandFailed("defaults: \"" + text + "\" is not a Boolean (true, false, yes, no, 1, 0)");
}

// "-string" and "--string" (and the longer spellings) name the same type.
std::optional<std::string> typeFlag(const std::string& arg) {
  // The two-dash form is tested first because "--string" also starts with a single dash, and
  // removing only one would leave "-string".
  std::string_view name(arg);
  if (name.rfind("--", 0) == 0) {
    name.remove_prefix(2);
  } else if (name.rfind("-", 0) == 0) {
    name.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  if (name == "string") return "string";
  if (name == "int" || name == "integer") return "int";
  if (name == "bool" || name == "boolean") return "bool";
  if (name == "float" || name == "real" || name == "double") return "float";
  // An unknown name is not an error here: "-5" gives no type, which lets run() take it as a value.
  return std::nullopt;
}

// Turns a failed suite operation into the exception the command reports.
void fail(const foundation::Status& status) {
  if (!status.ok) throw CommandFailed("defaults: " + status.message);
}

void run(std::vector<std::string> args) {
  // "--" ends options in the usual way; what follows is taken as it stands.
  size_t literalFrom = args.size();
  // Only the first "--" is removed. literalFrom then points at the word that followed it, and
  // words from there on are never read as type flags. For "write D K -- -int" it is 3; dropping
  // the action and domain below makes it 1, so "-int" is stored as text.
  if (auto end = std::find(args.begin(), args.end(), "--"); end != args.end()) {
    literalFrom = static_cast<size_t>(end - args.begin());
    args.erase(end);
  }
  // Only a leading -h or --help asks for help; in a later place it may be a key or a value.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::printf("%s\n", kUsage);
    return;
  }
  if (args.size() < 2) throw CommandFailed(std::string("defaults: ") + kUsage);
  const std::string action = args[0];
  const UserDefaults suite = suiteOf(args[1]);
  args.erase(args.begin(), args.begin() + 2);
  // The clamp matters when "--" came before the domain: the subtraction is unsigned and would wrap
  // to a huge index, turning flag detection back on.
  literalFrom = literalFrom >= 2 ? literalFrom - 2 : 0;
  auto flagAt = [&](size_t i) { return i < literalFrom ? typeFlag(args[i]) : std::nullopt; };

  if (action == "read") {
    if (args.size() > 1) throw CommandFailed(std::string("defaults: too many arguments; ") + kUsage);
    if (args.empty()) {
      auto all = suite.dictionaryRepresentation();
      if (!all) throw CommandFailed("defaults: " + suite.lastError());
      print(toJson(DefaultsValue(std::move(*all))));
      return;
    }
    auto value = suite.object(args[0]);
    if (!value) {
      // A missing value has two causes. A non-empty lastError means the suite could not be read;
      // otherwise the key is simply absent.
      if (!suite.lastError().empty()) throw CommandFailed("defaults: " + suite.lastError());
      throw CommandFailed("defaults: no value for \"" + args[0] + "\" in " + suite.file().string());
    }
    print(toJson(*value));
    return;
  }

  if (action == "write") {
    if (args.empty() || args[0].empty()) throw CommandFailed(std::string("defaults: a key is needed; ") + kUsage);
    const std::string key = args[0];
    std::string type = "string";
    size_t valueAt = 1;
    // Three words are KEY, flag and VALUE; two are KEY and VALUE. With two, a second word that is
    // a type flag means its value was left out, so "K -int" fails while "K -5" stores the text
    // "-5".
    if (args.size() == 3) {
      auto flag = flagAt(1);
      if (!flag) throw CommandFailed("defaults: unknown type " + args[1] + "; " + kUsage);
      type = *flag;
      valueAt = 2;
    } else if (args.size() != 2) {
      throw CommandFailed(std::string("defaults: write needs KEY and one VALUE; ") + kUsage);
    } else if (flagAt(1)) {
      throw CommandFailed("defaults: " + args[1] + " needs a value");
    }
    // parseValue runs before set is entered, so text that does not fit the type leaves the suite
    // untouched.
    fail(suite.set(key, parseValue(type, args[valueAt])));
    return;
  }

  if (action == "delete") {
    if (args.size() > 1) throw CommandFailed(std::string("defaults: too many arguments; ") + kUsage);
    // Without a key the whole suite is cleared, and nothing asks for confirmation.
    if (args.empty()) {
      fail(suite.removeAll());
      return;
    }
    // Checking first makes deleting an absent key an error, and it tells that case apart from a
    // suite that cannot be read.
    if (!suite.hasValue(args[0])) {
      if (!suite.lastError().empty()) throw CommandFailed("defaults: " + suite.lastError());
      throw CommandFailed("defaults: no value for \"" + args[0] + "\" in " + suite.file().string());
    }
    fail(suite.remove(args[0]));
    return;
  }

  throw CommandFailed("defaults: unknown action \"" + action + "\"; " + kUsage);
}

// CLI11 would read "-string" as a bundle of short flags (and a negative
// number as an option), so the subcommand takes its arguments unparsed and
// reads them itself.
MealplanCommand command{[](CLI::App& app) {
  auto* cmd = app.add_subcommand("defaults", "read and write a defaults suite");
  cmd->set_help_flag();  // "-h" may be a value; run() answers a leading -h/--help
  cmd->allow_extras();
  // Parsing stops at the first word CLI11 does not recognise, so the action and all that follows
  // reach remaining() in their order.
  cmd->prefix_command();
  // remaining() has to be called inside the callback, once parsing has filled it. The raw pointer
  // is fine to capture because app owns the subcommand.
  cmd->callback([cmd] { run(cmd->remaining()); });
}};

}  // namespace
}  // namespace mensaro::mealplan
