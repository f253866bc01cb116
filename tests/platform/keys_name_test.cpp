// The key name table: its order, its lookups, and that every BIOS word it gives for a key
// comes back as that key's code through the built-in driver's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/pf_cp866.h"
#include "platform/pf_keyname.h"
#include "platform/pf_keys.h"

namespace {
// The built-in driver's key decoding on an AT (the kernel's InpKey), cut down to what a key
// word and the shift flags decide: dropped words, the characters that fix their scan codes,
// the Shift keypad, characterless keys and the keys whose characters have codes of their own.
int16_t decode_key(uint16_t word, uint8_t shift) {
  static const uint16_t dropped[] = {
      0x4C00, 0x8500, 0x8600, 0x8700, 0x8800, 0x0E7F, 0x1C0A, 0x8D00, 0x8DE0, 0x8E00, 0x8F00,
      0x9100, 0x91E0, 0x9200, 0x92E0, 0x9300, 0x93E0, 0x9400, 0x9500, 0x9600, 0x9000, 0xE00A,
      0x0E00, 0x1C00, 0x2900, 0x2B00, 0x3700, 0x4A00, 0x4E00, 0x8B00, 0x8C00, 0x9700, 0x9800,
      0x9900, 0x9B00, 0x9D00, 0x9F00, 0xA000, 0xA100, 0xA200, 0xA300, 0xA400, 0xA500, 0xA600};
  for (uint16_t d : dropped)
    if (word == d) word = 0;
  int scan = word >> 8, ch = word & 0xFF;
  if (ch == 0x0D) scan = 0x1C;
  if (ch == 0x09) scan = 0x0F;
  if (ch == 0xE0 && scan > 0x35) ch = 0;
  bool shifted = (shift & 3) != 0;
  if (scan == 0) return static_cast<int16_t>(ch);
  if (shifted && scan >= 0x47 && scan <= 0x53) {
    scan += 0x46;
    ch = 0;
  }
  if (ch == 0) {
    if (scan >= 0x10 && scan <= 0x35) return 0;
    return static_cast<int16_t>(-scan);
  }
  switch (scan) {
    case 0x37: return KEY_PRTSC;
    case 0x4A: return KEY_MINUS;
    case 0x4E: return KEY_PLUS;
    case 0x01: return KEY_ESC;
    case 0x1C: return shifted ? KEY_SHIFT_ENTER : KEY_ENTER;
    case 0x0E: return shifted ? KEY_SHIFT_BACKSPACE : KEY_BACKSPACE;
    case 0x0F: return KEY_TAB;
  }
  return static_cast<int16_t>(ch);
}

const PfKeyName* find(const uint8_t* name) {
  return pf_key_name_find(name, static_cast<int>(std::strlen(reinterpret_cast<const char*>(name))));
}
}  // namespace

TEST(KeyNames, NinetyFiveEntriesInTheSystemsOrder) {
  // Down the first column group, then the second, then the third. The codes as numbers: here
  // the values of pf_keycode.h are held to the system's table.
  static const int16_t order[PF_KEY_NAME_COUNT] = {
      -59,  -60,  -61,  -62,  -63,  -64,  -65,  -66,  -67,  -68,  -69,  -70,  -71,  -72,
      -73,  -74,  -75,  -77,  -78,  -79,  -80,  -81,  -82,  -83,  -84,  -85,  -86,  -87,
      -88,  -89,  -90,  -91,  -92,  -93,  -94,  -95,  -96,  -97,  -98,  -99,  -100, -101,
      -102, -103, -104, -105, -106, -107, -108, -109, -110, -111, -112, -113, -114, -115,
      -116, -117, -118, -119, -120, -121, -122, -123, -124, -125, -126, -127, -128, -129,
      -130, -131, -132, -141, -142, -143, -144, -145, -146, -147, -148, -149, -150, -151,
      -152, -153, -140, -139, -9,   -15,  -1,   -14,  -28,  -55,  -211};
  for (int i = 0; i < PF_KEY_NAME_COUNT; i++) EXPECT_EQ(pf_key_names[i].code, order[i]) << "entry " << i;
  EXPECT_EQ(pf_key_names[10].ru[0], 0);
  EXPECT_EQ(pf_key_names[11].en[0], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(pf_key_names[70].en), "ALT-HYPEN");
  EXPECT_EQ(std::memcmp(pf_key_names[78].ru, "ПОВТОР"_cp, 7), 0);
}

TEST(KeyNames, NamesFitTheStoredFormAndAreUnique) {
  std::set<std::string> names;
  std::set<int> codes;
  for (const PfKeyName& k : pf_key_names) {
    EXPECT_TRUE(codes.insert(k.code).second) << k.code;
    EXPECT_LE(-k.code, 255) << "codes are stored as one byte";
    for (const uint8_t* n : {k.ru, k.en}) {
      size_t len = std::strlen(reinterpret_cast<const char*>(n));
      EXPECT_LE(len, 19u) << "a length above 19 ends the stored table";
      if (len) {
        EXPECT_TRUE(names.insert(reinterpret_cast<const char*>(n)).second) << n;
      }
    }
  }
}

TEST(KeyNames, LookupByNameIsExactInEitherLanguage) {
  struct Case {
    const uint8_t* name;
    int16_t code;  // 0: no entry
  } cases[] = {
      {"ВВОД"_cp, -28},     {"ENTER"_cp, -28},       {"Ф1"_cp, -59},       {"F1"_cp, -59},
      {"F10"_cp, -68},      {"f1"_cp, 0},            {"ф1"_cp, 0},         {"ENTER "_cp, 0},
      {"ЗАГ-ВВОД"_cp, -140}, {"SHIFT-BACKSPACE"_cp, -139}, {"ТАЙМЕР"_cp, -211}, {"REPEAT"_cp, -146},
      {"ALT-HYPHEN"_cp, 0}, {"{"_cp, 0},             {""_cp, 0},
  };
  for (const Case& c : cases) {
    const PfKeyName* k = find(c.name);
    if (c.code == 0) {
      EXPECT_EQ(k, nullptr) << c.name;
    } else {
      ASSERT_NE(k, nullptr) << c.name;
      EXPECT_EQ(k->code, c.code) << c.name;
    }
  }
  // The length decides, not a terminator: the first two bytes of "F10" name F1.
  EXPECT_EQ(pf_key_name_find("F10"_cp, 2)->code, -59);
  EXPECT_EQ(pf_key_name_find(nullptr, 3), nullptr);
}

TEST(KeyNames, LookupByCode) {
  EXPECT_EQ(std::strcmp(reinterpret_cast<const char*>(pf_key_name_of_code(-1)->en), "ESC"), 0);
  EXPECT_EQ(pf_key_name_of_code(-76), nullptr);
  EXPECT_EQ(pf_key_name_of_code(65), nullptr);
  const PfKeyName* unnamed = pf_key_name_of_code(-69);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->ru[0], 0);
}

TEST(KeyNames, EveryWordDecodesToItsCode) {
  int typed = 0;
  for (const PfKeyName& k : pf_key_names) {
    if (k.bios_word == 0) {
      EXPECT_TRUE(k.code == -211 || k.code == -69 || k.code == -70) << k.code;
      continue;
    }
    typed++;
    EXPECT_EQ(decode_key(k.bios_word, k.shift), k.code)
        << std::hex << "word " << k.bios_word << " shift " << int(k.shift) << " name " << k.en;
  }
  EXPECT_EQ(typed, 92);
}

// pf_keycode.h names each key of the table after its English name ('-' becoming '_') with its
// Russian name in the comment; the two unnamed entries and the codes of no key and of the
// editor's refresh, which the table lacks, are the only others.
TEST(KeyNames, TheKeyCodeHeaderNamesEveryKeyOfTheTable) {
  std::ifstream in(VOR_SOURCE_DIR "/platform/pf_keycode.h");
  ASSERT_TRUE(in);
  const std::regex entry(R"(inline constexpr KeyCode (KEY_\w+) = (-?\d+); *// (.*))");
  std::set<int> named;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    int code = std::stoi(m[2]);
    EXPECT_TRUE(named.insert(code).second) << line;
    const PfKeyName* k = pf_key_name_of_code(static_cast<KeyCode>(code));
    if (!k) {
      EXPECT_TRUE(code == KEY_NONE || code == KEY_LINE_END || code == KEY_REFRESH) << line;
      continue;
    }
    if (!k->en[0]) {
      EXPECT_TRUE(code == KEY_NUM_LOCK || code == KEY_SCROLL_LOCK) << line;
      continue;
    }
    std::string en(reinterpret_cast<const char*>(k->en));
    std::replace(en.begin(), en.end(), '-', '_');
    EXPECT_EQ("KEY_" + en, m[1].str()) << line;
    EXPECT_EQ(cp866_to_utf8(k->ru), m[3].str()) << line;
  }
  EXPECT_EQ(PF_KEY_NAME_COUNT + 3, static_cast<int>(named.size()));
}
