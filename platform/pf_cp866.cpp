// CP866 conversions at the edges and the built-in driver's case and class tables.
#include "platform/pf_cp866.h"

// Converts text between CP866 and UTF-8 one character at a time and builds the letter tables at
// compile time. Both cp866_to_utf8 forms go through cp866_append_utf8, which picks the code point
// and leaves the encoding to put_utf8. The other way, utf8_to_cp866 checks each sequence's length
// before utf8_next reads it, because the decoder has no bound of its own.
static void put_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+0410 gives D0h 90h: 410h >> 6 is 10h, and the low six bits are 10h too.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough here, since the tables hold 16-bit code points.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void cp866_append_utf8(std::string& out, uint8_t c, bool screen) {
  if (c >= 0x80) {
    // The table gives FFh as U+00A0; screen mode writes a plain space instead.
    put_utf8(out, (screen && c == 0xFF) ? 0x20 : cp866_high[c - 0x80]);
  } else if (screen && c < 0x20) {
    put_utf8(out, cp866_glyph_low[c]);
  } else if (screen && c == 0x7F) {
    put_utf8(out, 0x2302);
  } else {
    out += static_cast<char>(c);
  }
}

std::string cp866_to_utf8(const uint8_t* s, size_t n, bool screen) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) cp866_append_utf8(out, s[i], screen);
  return out;
}

std::string cp866_to_utf8(const uint8_t* s) {
  size_t n = 0;
  while (s[n]) n++;
  return cp866_to_utf8(s, n, false);
}

size_t utf8_to_cp866(const char* s, size_t n, std::string& out) {
  size_t bad = 0;
  for (size_t i = 0; i < n;) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (len == 1 && b >= 0x80) {  // a stray continuation byte
      out += '?';
      bad++;
      i++;
      continue;
    }
    // A sequence cut off by the end of the input counts as one bad character and ends the loop;
    // decoding it would read past n.
    if (i + len > n) {
      out += '?';
      bad++;
      break;
    }
    uint32_t c = cp866_detail::utf8_next(s, i);
    int v = cp866_from_glyph(c);
    if (v < 0) {
      out += '?';
      bad++;
    } else {
      out += static_cast<char>(v);
    }
  }
  return bad;
}

namespace {
// Kind bits of a capital: vowels А Е И О У Ы Э Ю Я, signs Ъ Ь, the rest consonants.
constexpr uint8_t letter_kind(int cap) {
  switch (cap) {
    case 0x80: case 0x85: case 0x88: case 0x8E: case 0x93: case 0x9B: case 0x9D: case 0x9E: case 0x9F:
      return 0x0B;
    case 0x9A: case 0x9C:
      return 0x0D;
    default:
      return 0x07;
  }
}

constexpr std::array<uint8_t, 256> make_upper() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; c++) t[c] = static_cast<uint8_t>(c - 32);
  for (int c = 0xA0; c <= 0xAF; c++) t[c] = static_cast<uint8_t>(c - 0x20);
  // The small letters lie in two runs, so the second needs another offset: E0h becomes 90h.
  for (int c = 0xE0; c <= 0xEF; c++) t[c] = static_cast<uint8_t>(c - 0x50);
  t[0xF1] = 0xF0;
  return t;
}

constexpr std::array<uint8_t, 256> make_lower() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; c++) t[c] = static_cast<uint8_t>(c + 32);
  for (int c = 0x80; c <= 0x8F; c++) t[c] = static_cast<uint8_t>(c + 0x20);
  for (int c = 0x90; c <= 0x9F; c++) t[c] = static_cast<uint8_t>(c + 0x50);
  t[0xF0] = 0xF1;
  return t;
}

constexpr std::array<uint8_t, 256> make_class() {
  // Bytes not set below, such as punctuation and box drawing, keep class 0.
  std::array<uint8_t, 256> t{};
  auto lo = make_lower();
  for (int c = '0'; c <= '9'; c++) t[c] = 0x80;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = 0x60;
  for (int c = 'a'; c <= 'z'; c++) t[c] = 0x40;
  for (int c = 0x80; c <= 0x9F; c++) {
    // For 80h this gives 70h | 0Bh = 7Bh, and its small letter A0h gets 5Bh.
    t[c] = static_cast<uint8_t>(0x70 | letter_kind(c));
    t[lo[c]] = static_cast<uint8_t>(0x50 | letter_kind(c));
  }
  t[0xF0] = 0x70 | 0x0B;  // Ё
  t[0xF1] = 0x50 | 0x0B;  // ё
  return t;
}
}  // namespace

const std::array<uint8_t, 256> cp866_to_upper = make_upper();
const std::array<uint8_t, 256> cp866_to_lower = make_lower();
const std::array<uint8_t, 256> cp866_class = make_class();
