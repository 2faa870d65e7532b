// Fuzz target for what is read back from the cloud database: leaf rows as a
// damaged or hostile database may hold them (paths that are not below the
// place read, a leaf and a map at the same place, odd keys), rebuilt into a
// value the way both backends do, then read as a whole-store backup record
// whose texts go through the plan-file readers, as a restore does.
//
// Input: rows separated by NUL bytes, each "path=value"; a value "#123" is a
// whole number, any other a text (plan texts hold line breaks). Paths are
// taken relative to "backups/u1".

#include "platform/cloud/cloud_value.h"
#include "platform/cloud/leaf_rows.h"
#include "store/meal_plan.h"
#include "store/readers.h"
#include "store/store_json.h"
#include "sync/cloud_backup.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mensaro;

namespace {

cloud::CloudValue leafFrom(std::string_view text) {
  if (text.size() > 1 && text[0] == '#') {
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size()) return cloud::CloudValue(number);
  }
  return cloud::CloudValue(std::string(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string base = "backups/u1";
  cloud::TreeBuilder builder(base);
  std::size_t begin = 0;
  while (begin < input.size()) {
    std::size_t end = input.find('\0', begin);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(begin, end - begin);
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      builder.add(base + "/" + std::string(line.substr(0, equals)), leafFrom(line.substr(equals + 1)));
    }
    begin = end + 1;
  }
  const cloud::CloudValue record = builder.take();
  cloud::leafRows(base, record);
  cloud::recordAuthor(record);
  const cloud::CloudValue::Map* map = record.map();
  if (!map) return 0;

  const sync::BackupContents contents = sync::readBackupRecord(*map, 0, 0);
  if (contents.firstDayOfWeek < -1 || contents.firstDayOfWeek > 6) __builtin_trap();
  store::MealPlan plan;
  for (std::size_t i = 0; i < contents.texts.size(); ++i) {
    for (const auto& reader : store::planFileReaders()) {
      if (std::string_view(reader.file) != store::kRestoreFileOrder[i]) continue;
      store::TextLines lines(contents.texts[i]);
      reader.read(plan, lines);
    }
  }
  store::storeJson(plan);
  return 0;
}
