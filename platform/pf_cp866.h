// CP866, the system's one character set: the literal helper that turns the UTF-8 texts of the
// sources into CP866 bytes at compile time, the CP866 <-> Unicode tables used at the edges
// (terminal, dumps, stdout/stderr, Linux file names) and the built-in keyboard driver's case
// and class tables.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Unicode of CP866 80h..FFh.
inline constexpr char16_t cp866_high[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// What the PC shows for the control codes 00h..1Fh (00h as a blank); 7Fh shows as U+2302.
inline constexpr char16_t cp866_glyph_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// CP866 byte of a Unicode character; -1 when CP866 has none.
constexpr int cp866_from_unicode(uint32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int i = 0; i < 128; i++)
    if (cp866_high[i] == c) return 0x80 + i;
  return -1;
}

// Same, also taking the PC glyphs of the control codes (screen text pasted back).
constexpr int cp866_from_glyph(uint32_t c) {
  for (int i = 1; i < 32; i++)
    if (cp866_glyph_low[i] == c) return i;
  if (c == 0x2302) return 0x7F;
  return cp866_from_unicode(c);
}

namespace cp866_detail {
template <size_t N>
struct Utf8Literal {
  char s[N];
  constexpr Utf8Literal(const char (&a)[N]) {
    for (size_t i = 0; i < N; i++) s[i] = a[i];
  }
};

// Decodes one UTF-8 sequence at s[i]; advances i.
constexpr uint32_t utf8_next(const char* s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  uint32_t c;
  if (b < 0x80) { c = b; i += 1; }
  else if (b < 0xE0) { c = ((b & 0x1Fu) << 6) | cont(1); i += 2; }
  else if (b < 0xF0) { c = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2); i += 3; }
  else { c = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3); i += 4; }
  return c;
}

template <Utf8Literal L>
struct Converted {
  static constexpr size_t size = [] {
    size_t n = 0;
    for (size_t i = 0; i + 1 < sizeof(L.s);) { utf8_next(L.s, i); n++; }
    return n;
  }();
  static constexpr std::array<uint8_t, size + 1> bytes = [] {
    std::array<uint8_t, size + 1> a{};
    size_t n = 0;
    for (size_t i = 0; i + 1 < sizeof(L.s);) {
      int b = cp866_from_glyph(utf8_next(L.s, i));
      if (b < 0) throw "character outside CP866";  // a compile error in a constant expression
      a[n++] = static_cast<uint8_t>(b);
    }
    a[n] = 0;
    return a;
  }();
};
}  // namespace cp866_detail

// "Текст"_cp: the CP866 bytes of a UTF-8 literal, NUL-terminated, converted at compile time.
template <cp866_detail::Utf8Literal L>
constexpr const uint8_t* operator""_cp() {
  return cp866_detail::Converted<L>::bytes.data();
}
// CP866_LEN("Текст"): its length in CP866 bytes, for fixed-size records.
#define CP866_LEN(lit) (::cp866_detail::Converted<::cp866_detail::Utf8Literal(lit)>::size)

// Edge conversions. Text mode keeps control codes as they are (files, stdout); screen mode
// shows them as the PC glyphs, 00h and FFh as blanks.
std::string cp866_to_utf8(const uint8_t* s, size_t n, bool screen = false);
std::string cp866_to_utf8(const uint8_t* s);  // NUL-terminated, text mode
// Appends the UTF-8 of one CP866 byte.
void cp866_append_utf8(std::string& out, uint8_t c, bool screen);
// UTF-8 to CP866; characters CP866 lacks become '?'. Returns the count of such characters.
size_t utf8_to_cp866(const char* s, size_t n, std::string& out);

// The built-in keyboard driver's tables: ToUp, ToLo and the character classes of ChCl0
// (80h digit, 40h letter, 20h capital, 10h Cyrillic; Cyrillic letters add 0Bh vowel,
// 07h consonant, 0Dh hard or soft sign).
extern const std::array<uint8_t, 256> cp866_to_upper;
extern const std::array<uint8_t, 256> cp866_to_lower;
extern const std::array<uint8_t, 256> cp866_class;
