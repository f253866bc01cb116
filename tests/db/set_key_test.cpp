// Order keys: the bytes of every field type's part in both directions, single string keys,
// the refusal of keys that do not fit, and the collation.
#include <cstring>

#include "db/vm_set.h"
#include "db_test.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out the low n bytes of v, lowest first, so le(0x8000, 2) gives 00 80. Higher bytes are
// dropped, and n must not exceed 8, because a shift by 64 bits is undefined.
Bytes le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// Copies the bit pattern instead of converting the number, so -0.0 keeps its sign bit and stays
// distinct from 0.0.
Bytes real(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  return le(bits, 8);
}

// The terminating NUL is part of the result, as the encoder gets only a pointer and no length.
Bytes text(const uint8_t* s) {
  Bytes b(s, s + std::strlen(reinterpret_cast<const char*>(s)));
  b.push_back(0);
  return b;
}

// Also cuts when s is longer than n; otherwise zeros fill the rest.
Bytes padded(const char* s, int n) {
  Bytes b(s, s + std::strlen(s));
  b.resize(n, 0);
  return b;
}

// Takes its argument by value, so the caller's bytes stay unchanged. The cast is needed because ~
// works on int.
Bytes inverted(Bytes b) {
  for (auto& c : b) c = static_cast<uint8_t>(~c);
  return b;
}

// The part of one value, or {} with the error code in `code`.
Bytes encode(int16_t type, const Bytes& value, bool ascending, bool single, int room = 256,
             ErrorCode* code = nullptr) {
  // The buffer is larger than the default room of 256, and the 0xA5 fill makes a stray write
  // visible after a refusal, even one past the room.
  uint8_t out[300];
  std::memset(out, 0xA5, sizeof out);
  int n = 0;
  ErrorCode c = err_catch([&] { n = db_order_key_encode(type, value.data(), ascending, single, out, room); });
  if (code) *code = c;
  if (c) {
    for (uint8_t b : out) EXPECT_EQ(b, 0xA5) << "nothing is copied before a refusal";
    return {};
  }
  return Bytes(out, out + n);
}

// Numbers come out high byte first with the sign bit flipped: int 1 is 0x0001 and becomes 80 01,
// while -1 is 0xFFFF and becomes 7F FF. A negative real has all its bits inverted instead, so
// -1.0, 0xBFF0..., becomes 40 0F FF... Small has no sign, and descending parts are the complement
// of ascending ones, except for the terminator of a single string.
TEST(SetKeyTest, PartOfEveryFieldType) {
  struct Case {
    const char* what;
    int16_t type;
    Bytes value;
    bool ascending;
    // Matters for strings: a single one ends at its NUL, while one in a compound key always fills
    // 20 bytes.
    bool single;
    Bytes key;
  } cases[] = {
      {"small 5", DB_FT_SMALL, {5}, true, false, {0x05}},
      {"small -1 sorts after positives", DB_FT_SMALL, {0xFF}, true, false, {0xFF}},
      {"small descending", DB_FT_SMALL, {0x05}, false, false, {0xFA}},
      {"int 1", DB_FT_INT, le(1, 2), true, false, {0x80, 0x01}},
      {"int -1", DB_FT_INT, le(0xFFFF, 2), true, false, {0x7F, 0xFF}},
      {"int empty sorts first", DB_FT_INT, le(0x8000, 2), true, false, {0x00, 0x00}},
      {"int 1 descending", DB_FT_INT, le(1, 2), false, false, {0x7F, 0xFE}},
      {"long 1", DB_FT_LONG, le(1, 4), true, false, {0x80, 0x00, 0x00, 0x01}},
      {"long -2", DB_FT_LONG, le(0xFFFFFFFE, 4), true, false, {0x7F, 0xFF, 0xFF, 0xFE}},
      {"real 1", DB_FT_REAL, real(1.0), true, false, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"real -1 inverted", DB_FT_REAL, real(-1.0), true, false,
       {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"real +0", DB_FT_REAL, real(0.0), true, false, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"real -0 kept as it is", DB_FT_REAL, real(-0.0), true, false, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"real empty marker", DB_FT_REAL, {0x00, 0x80, 0, 0, 0, 0, 0, 0}, true, false,
       {0x80, 0, 0, 0, 0, 0, 0x80, 0x00}},
      {"real 2 descending", DB_FT_REAL, real(2.0), false, false, inverted({0xC0, 0, 0, 0, 0, 0, 0, 0})},
      {"string in a compound key", DB_FT_STRING, text("abc"_cp), true, false, padded("ABC", 20)},
      {"string of 25 keeps 20", DB_FT_STRING, text("abcdefghijklmnopqrstuvwxy"_cp), true, false,
       padded("ABCDEFGHIJKLMNOPQRST", 20)},
      {"Cyrillic upper-cased", DB_FT_STRING, text("ёжик"_cp), true, false,
       [] { Bytes b = text("ЁЖИК"_cp); b.resize(20, 0); return b; }()},
      {"single string with its NUL", DB_FT_STRING, text("Abc"_cp), true, true, text("ABC"_cp)},
      {"single descending keeps the terminator", DB_FT_STRING, text("ab"_cp), false, true,
       {static_cast<uint8_t>(~'A'), static_cast<uint8_t>(~'B'), 0}},
      {"name cut at its length", -5, text("abcdefg"_cp), true, false, padded("ABCDE", 5)},
      {"name padded", -5, text("ab"_cp), true, false, padded("AB", 5)},
      {"name descending", -3, text("a"_cp), false, false, inverted(padded("A", 3))},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.type, c.value, c.ascending, c.single), c.key) << c.what;
}

// Bytes compare lexicographically as unsigned values, so these checks show that plain byte order
// matches numeric order. Testing neighbours is enough, since the order is transitive.
TEST(SetKeyTest, OrderOfEncodedNumbersFollowsTheirValues) {
  const double reals[] = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300};
  for (size_t i = 0; i + 1 < std::size(reals); i++)
    EXPECT_LT(encode(DB_FT_REAL, real(reals[i]), true, false), encode(DB_FT_REAL, real(reals[i + 1]), true, false))
        << reals[i];
  const int32_t longs[] = {-2147483647, -65536, -1, 0, 1, 65536, 2147483647};
  for (size_t i = 0; i + 1 < std::size(longs); i++) {
    Bytes a = encode(DB_FT_LONG, le(static_cast<uint32_t>(longs[i]), 4), true, false);
    Bytes b = encode(DB_FT_LONG, le(static_cast<uint32_t>(longs[i + 1]), 4), true, false);
    EXPECT_LT(a, b) << longs[i];
    // Complementing every byte reverses the comparison, so the smaller number now has the greater
    // key.
    EXPECT_GT(encode(DB_FT_LONG, le(static_cast<uint32_t>(longs[i]), 4), false, false),
              encode(DB_FT_LONG, le(static_cast<uint32_t>(longs[i + 1]), 4), false, false));
  }
}

TEST(SetKeyTest, KeysThatDoNotFitAreRefusedBeforeAnythingIsCopied) {
  Bytes s255(255, 'x'), s256(256, 'x');
  s255.push_back(0);
  s256.push_back(0);
  // 255 characters and the NUL fill the room of 256 exactly; one more character needs 257 and is
  // refused.
  EXPECT_EQ(encode(DB_FT_STRING, s255, true, true).size(), 256u);
  ErrorCode code = 0;
  EXPECT_TRUE(encode(DB_FT_STRING, s256, true, true, 256, &code).empty());
  EXPECT_EQ(code, 41986);
  EXPECT_TRUE(encode(DB_FT_REAL, real(1.0), true, false, 7, &code).empty());
  EXPECT_EQ(code, 41986);
  // The text needs only 4 bytes with its NUL, but its compound part takes 20 whatever the length,
  // so 19 is too few.
  EXPECT_TRUE(encode(DB_FT_STRING, text("abc"_cp), true, false, 19, &code).empty());
  EXPECT_EQ(code, 41986);
}

TEST(SetKeyTest, PicturesAndTextsHaveNoKey) {
  err_reset();
  db_engine_reset();
  db_engine.check = db_test_check;
  ErrorCode code = 0;
  // The returned bytes are ignored; the code is what counts, and encode itself checks that the
  // buffer stayed untouched.
  encode(DB_FT_TEXT, le(0, 4), true, false, 256, &code);
  EXPECT_EQ(code, 990140);
  db_engine_reset();
}

TEST(SetKeyTest, CollationUpperCasesAndStopsWhereBothEnd) {
  EXPECT_EQ(db_collate_compare("ёлка"_cp, "ЁЛКА"_cp, 255), 0);
  EXPECT_LT(db_collate_compare("abc"_cp, "ABD"_cp, 255), 0);
  // The limit of 3 ends the comparison before X and Y are reached.
  EXPECT_EQ(db_collate_compare("abcX"_cp, "ABCY"_cp, 3), 0);
  EXPECT_LT(db_collate_compare("ab"_cp, "abc"_cp, 255), 0);
  // Lower-case Cyrillic is split in CP866, so the distance to upper case varies: 1 for this
  // letter, 0x50 for 0xE0 and 0x20 for 0xA0.
  EXPECT_EQ(db_collate_upper(0xF1), 0xF0);  // ё
  EXPECT_EQ(db_collate_upper(0xE0), 0x90);  // р
  EXPECT_EQ(db_collate_upper(0xA0), 0x80);  // а
}

}  // namespace
