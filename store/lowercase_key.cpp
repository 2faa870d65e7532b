#include "store/lowercase_key.h"

#include "platform/foundation/text.h"
#include "store/field_codec.h"

#include <cstring>

namespace mensaro::store {
namespace {

// Lowers text into `out` when its only letters outside ASCII are those of
// Latin-1, whose lower case is a fixed shift (U+00C0 to U+00DE but U+00D7 add
// 0x20; every other code point up to U+00FF is its own lower case), as ICU
// gives it. False (and `out` unspecified) for any other text, which then goes
// through ICU.
bool lowerSimpleInto(std::string_view text, std::string& out) {
  out.assign(text);
  const std::size_t size = out.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 == size) return false;
    const auto next = static_cast<unsigned char>(out[i + 1]);
    if (next < 0x80 || next > 0xBF) return false;  // not a continuation byte
    if (c == 0xC3 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
    ++i;
  }
  return true;
}

void lowerInto(std::string_view text, std::string& out) {
  if (!lowerSimpleInto(text, out)) out = foundation::lowercased(text);
}

}  // namespace

std::string lowercasedText(std::string_view text) {
  std::string out;
  lowerInto(text, out);
  return out;
}

std::string lowercasedKey(std::string_view name) { return lowercasedText(trimEdges(name)); }

void lowercasedKeyInto(std::string_view name, std::string& out) { lowerInto(trimEdges(name), out); }

const std::string& KeyMaker::key(std::string_view name) {
  std::string_view text = trimEdges(name);
  if (lowerSimpleInto(text, buffer_)) return buffer_;
  auto it = unicode_.find(text);
  if (it == unicode_.end()) it = unicode_.emplace(text, foundation::lowercased(text)).first;
  return it->second;
}

namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// The eight bytes of `word` with every ASCII capital lowered.
std::uint64_t foldWord(std::uint64_t word) {
  const std::uint64_t low7 = word & (0x7F * kEveryByte);
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kEveryByte;     // no carry between bytes
  const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kEveryByte;
  const std::uint64_t capital = atLeastA & ~aboveZ & ~word & (0x80 * kEveryByte);
  return word | (capital >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

// Hash of the ASCII-lowered bytes, eight at a time. A key ICU lowered has no
// ASCII capital left, so it hashes like any name that lowers to it. `ascii`
// tells whether every byte was below 0x80.
std::uint64_t foldedHash(std::string_view text, bool& ascii) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = text.size() * kMultiplier;
  std::uint64_t high = 0;
  const char* p = text.data();
  std::size_t left = text.size();
  auto mix = [&](std::uint64_t word) {
    high |= word;
    h = (h ^ foldWord(word)) * kMultiplier;
    h ^= h >> 29;
  };
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    mix(word);
  }
  ascii = (high & (0x80 * kEveryByte)) == 0;
  // Final mix, so that the low bits the table uses depend on every byte.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

}  // namespace

KeyIndex::Probe KeyIndex::probe(std::string_view name) {
  Probe p;
  p.text = trimEdges(name);
  bool ascii = true;
  p.hash = foldedHash(p.text, ascii);
  p.fold = ascii;
  if (!ascii) {
    // Valid until the next search: the maker's buffer, or its ICU key.
    p.text = unicode_.key(name);
    p.hash = foldedHash(p.text, ascii);
  }
  if (slots_.empty()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = p.hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t entry = slots_[slot];
    if (entry == 0 || matches(spans_[entry - 1], p)) {
      p.slot = slot;
      return p;
    }
  }
}

bool KeyIndex::matches(const Span& span, const Probe& p) const {
  if (span.hash != p.hash || span.length != p.text.size()) return false;
  const char* key = keys_.data() + span.offset;
  if (!p.fold) return std::memcmp(key, p.text.data(), p.text.size()) == 0;
  const char* text = p.text.data();
  std::size_t left = p.text.size();
  for (; left >= 8; key += 8, text += 8, left -= 8) {
    std::uint64_t stored;
    std::uint64_t word;
    std::memcpy(&stored, key, 8);
    std::memcpy(&word, text, 8);
    if (stored != foldWord(word)) return false;
  }
  std::uint64_t stored = 0;
  std::uint64_t word = 0;
  std::memcpy(&stored, key, left);
  std::memcpy(&word, text, left);
  return stored == foldWord(word);
}

std::size_t KeyIndex::find(std::string_view name) {
  std::uint32_t entry = slots_.empty() ? 0 : slots_[probe(name).slot];
  return entry == 0 ? npos : entry - 1;
}

std::size_t KeyIndex::add(std::string_view name) {
  Probe p = probe(name);
  if (slots_[p.slot] != 0) return slots_[p.slot] - 1;
  Span span{static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(p.text.size()),
            p.hash};
  if (p.fold) {
    for (char c : p.text) keys_.push_back(foldAscii(c));
  } else {
    keys_.append(p.text);
  }
  spans_.push_back(span);
  slots_[p.slot] = static_cast<std::uint32_t>(spans_.size());
  if (spans_.size() * 2 > slots_.size()) grow();
  return spans_.size() - 1;
}

// Doubles the table (16 slots at first) and places every key again; at most
// half of the slots are ever taken, so a search always meets an empty one.
void KeyIndex::grow() {
  slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t number = 0; number < spans_.size(); ++number) {
    std::size_t slot = spans_[number].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(number + 1);
  }
}

}  // namespace mensaro::store
