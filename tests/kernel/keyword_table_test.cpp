// The keyword table (order, count, opcodes, lookups) and the bytecode layout: item lengths,
// little-endian operands, bounded walking, and the handles of double-quoted string items with
// the freeing of formula objects.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "ctrl_helpers.h"

using namespace ctrl_test;

namespace {

const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

TEST(KeywordTable, HoldsEveryOperationOnceAndTheConstantsInByteOrder) {
  int ops = 0, constants = 0;
  std::set<int> opcodes;
  for (int i = 0; i < KEYWORD_COUNT; i++) {
    const KeywordEntry& e = keyword_table[i];
    if (e.opcode) {
      ops++;
      EXPECT_TRUE(opcodes.insert(e.opcode).second) << "opcode " << int(e.opcode);
      EXPECT_LE(e.opcode, OP_LAST);
    } else {
      constants++;
    }
    if (i > 0) {
      EXPECT_LT(util_str_compare(keyword_table[i - 1].name, e.name), 0) << utf(e.name);
    }
  }
  EXPECT_EQ(181, ops);  // *вып and 180 operations
  EXPECT_EQ(54, constants);
  for (int op = 1; op <= OP_LAST; op++)
    EXPECT_EQ(op != OP_NONE_3 && op != OP_NONE_6 && op != OP_NONE_7, opcodes.count(op) == 1) << op;
  std::set<std::string> special;
  for (int i = 0; i < KEYWORD_COUNT; i++)
    if (keyword_table[i].opcode && keyword_table[i].second) special.insert(utf(keyword_table[i].name));
  EXPECT_EQ((std::set<std::string>{"Блок", "Врамке", "Выбор", "Если", "Ловушка", "Меню", "Повтор"}),
            special);
}

// Stored formulas keep these indices in their 0xD6 items.
TEST(KeywordTable, ConstantIndicesAreThoseOfStoredFormulas) {
  struct Case { const char* name; int index; int value; } cases[] = {
      {"*вып", 0, -1}, {"Arccos", 1, -1}, {"ВЦЕНТР", 24, 136}, {"ДД", 48, 3},
      {"Если", 56, -1}, {"ИСТИНА", 71, 1}, {"ЛОЖЬ", 92, 0}, {"ПУСТО", 137, 2}, {"Яч", 234, -1}};
  for (auto& c : cases) {
    EXPECT_EQ(c.name, utf(keyword_table[c.index].name));
    if (c.value >= 0) {
      EXPECT_EQ(0, keyword_table[c.index].opcode);
      EXPECT_EQ(c.value, keyword_table[c.index].second) << c.name;
    }
  }
}

TEST(KeywordTable, LookupFindsEveryNameAndOnlyThose) {
  for (int i = 0; i < KEYWORD_COUNT; i++) EXPECT_EQ(i, keyword_lookup(keyword_table[i].name));
  // A name that begins another, and names that differ only in case, find their own entries.
  const char* pairs[][2] = {{"Мин", "Множества"}, {"Окр", "Открыть"}, {"ДД", "ДД_МММ"},
                            {"ЧАС", "ЧАС_МИН"}, {"КВАРТАЛ", "КВАРТАЛ_ГГГГ"}, {"Вып", "Выпx"},
                            {"ВЫБОР", "Выбор"}, {"ИМЯ", "Имя"}, {"ТЕКСТ", "Текст"},
                            {"ОШИБКА", "Ошибка"}};
  for (auto& p : pairs) {
    int a = keyword_lookup(u(cp(p[0])));
    ASSERT_GE(a, 0) << p[0];
    EXPECT_EQ(p[0], utf(keyword_table[a].name));
    int b = keyword_lookup(u(cp(p[1])));
    if (b >= 0) {
      EXPECT_EQ(p[1], utf(keyword_table[b].name));
    }
    EXPECT_NE(a, b);
  }
  EXPECT_EQ(-1, keyword_lookup(u(cp("Выпx"))));
  EXPECT_EQ(-1, keyword_lookup(u(cp("если"))));
  EXPECT_EQ(-1, keyword_lookup(u(cp(""))));
  EXPECT_EQ(-1, keyword_lookup(u(cp("яяя"))));
  EXPECT_EQ(-1, keyword_lookup(u(cp("!"))));
  EXPECT_EQ(kw("Если"), OP_ESLI);
  EXPECT_EQ(kw("ВЫБОР"), 0);
}

TEST(KeywordTable, OpcodeToKeyword) {
  EXPECT_EQ("Если", utf(keyword_table[formula_opcode_to_keyword(OP_ESLI)].name));
  EXPECT_EQ("*вып", utf(keyword_op_name(OP_CALL_STAR)));
  EXPECT_EQ("Ничего", utf(keyword_op_name(OP_NICHEGO)));
  EXPECT_EQ(0, formula_opcode_to_keyword(OP_NONE_3));
  EXPECT_EQ(nullptr, keyword_op_name(OP_NONE_3));
  EXPECT_EQ(nullptr, keyword_op_name(200));
  EXPECT_TRUE(keyword_is_special_form(OP_LOVUSHKA));
  EXPECT_FALSE(keyword_is_special_form(OP_OSHIBKA));
}

// The name of an operation code: OP_ and its keyword in Latin letters, a new word at each
// capital that follows a small letter.
std::string op_name_of(const uint8_t* keyword) {
  static const char* const latin[32] = {
      "A", "B", "V", "G", "D", "E", "ZH", "Z", "I", "Y", "K", "L", "M", "N", "O", "P",
      "R", "S", "T", "U", "F", "KH", "TS", "CH", "SH", "SHCH", "", "Y", "", "E", "YU", "YA"};
  std::string out = "OP_";
  bool small_before = false;
  for (const uint8_t* p = keyword; *p; p++) {
    int c = *p, letter = -1;
    bool capital = false;
    if (c >= 0x80 && c <= 0x9F) letter = c - 0x80, capital = true;      // А..Я
    else if (c >= 0xA0 && c <= 0xAF) letter = c - 0xA0;                 // а..п
    else if (c >= 0xE0 && c <= 0xEF) letter = c - 0xE0 + 16;            // р..я
    else capital = c >= 'A' && c <= 'Z';
    if (capital && small_before) out += '_';
    if (letter >= 0) out += latin[letter];
    else out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    small_before = !capital;
  }
  return out;
}

// The enum of kernel/vs_opcode.h against the keyword table, line by line: every code 1..184 in
// order, each named after its keyword with the keyword in its comment; the codes without a
// keyword are the three that raise 619.
TEST(KeywordTable, TheOpcodeEnumNamesEveryOperation) {
  static_assert(int{OP_LAST} == int{BC_OP_LAST});
  std::ifstream in(VOR_SOURCE_DIR "/kernel/vs_opcode.h");
  ASSERT_TRUE(in);
  const std::regex entry(R"(\s*(OP_\w+) = (\d+), *// (.*))");
  int next = 1;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    int code = std::stoi(m[2]);
    ASSERT_EQ(next, code) << line;
    next++;
    const uint8_t* keyword = keyword_op_name(static_cast<uint8_t>(code));
    if (!keyword) {
      EXPECT_EQ("OP_NONE_" + std::to_string(code), m[1].str());
      EXPECT_EQ("no keyword: raises 619", m[3].str());
      continue;
    }
    EXPECT_EQ(utf(keyword), m[3].str()) << line;
    // *вып is named for what it does: the call of an operand.
    if (code != OP_CALL_STAR) {
      EXPECT_EQ(op_name_of(keyword), m[1].str()) << line;
    }
  }
  EXPECT_EQ(OP_LAST + 1, next);
  for (uint8_t code : {OP_NONE_3, OP_NONE_6, OP_NONE_7}) EXPECT_EQ(nullptr, keyword_op_name(code));
}

TEST(Bytecode, ItemLengthsAndLittleEndianOperands) {
  struct Case { std::vector<uint8_t> item; size_t length; } cases[] = {
      {{0x00}, 1}, {{0x2A}, 1}, {{0xB9}, 1}, {{0xBB, 5, 0}, 3}, {{0xD1, 4}, 2}, {{0xD2, 0}, 2},
      {{0xD4, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 9}, {{0xD5, 1, 2}, 3}, {{0xD6, 0, 0}, 3},
      {{0xD7, 1, 0, 0, 0}, 5}, {{0xD8, 'a', 'b', 0}, 4}, {{0xD8, 0}, 2}, {{0xDA, 'x', 0}, 3},
      {{0xDB, 'y', 0}, 3}, {{0xDC, 1, 0, 2, 0}, 5}, {{0xDF, 0xFF, 0xFF, 0, 0}, 5}, {{0xE5}, 1}};
  for (auto& c : cases) {
    EXPECT_EQ(c.length, bc_item_length(c.item.data(), c.item.data() + c.item.size()))
        << std::hex << int(c.item[0]);
    // Cut one byte short, the item does not fit and nothing past the end is read.
    std::vector<uint8_t> cut(c.item.begin(), c.item.end() - 1);
    EXPECT_EQ(0u, bc_item_length(cut.data(), cut.data() + cut.size())) << std::hex << int(c.item[0]);
  }
  uint8_t d[8];
  bc_put_f64(d, 1.0);
  EXPECT_EQ(0x3F, d[7]);
  EXPECT_EQ(0xF0, d[6]);
  EXPECT_EQ(1.0, bc_get_f64(d));
  uint8_t w[4];
  bc_put_u16(w, 0x1234);
  EXPECT_EQ(0x34, w[0]);
  EXPECT_EQ(-2, bc_get_i16((const uint8_t*)"\xFE\xFF"));
  bc_put_u32(w, 0x01020304);
  EXPECT_EQ(0x04, w[0]);
  EXPECT_EQ(0x01020304u, bc_get_u32(w));
}

TEST(Bytecode, NextItemWalksAFormulaToItsEnd) {
  // Sin(x)+1 as compiled: ( x ) Sin 1 + end
  std::vector<uint8_t> code = {0xB9, 0xDA, 'x', 0, 0xBA, 14, 0xD5, 1, 0, 0xC8, 0x00};
  const uint8_t* end = code.data() + code.size();
  std::vector<uint8_t> ops;
  for (const uint8_t* p = code.data(); p; p = *p ? formula_next_item(p, end) : nullptr)
    ops.push_back(*p);
  EXPECT_EQ((std::vector<uint8_t>{0xB9, 0xDA, 0xBA, 14, 0xD5, 0xC8, 0x00}), ops);
  EXPECT_EQ(nullptr, formula_next_item(end, end));
}

class Handles : public Interp {};

TEST_F(Handles, MapAndReuse) {
  uint8_t* a = util_str_dup(u("a"));
  uint8_t* b = util_str_dup(u("b"));
  uint32_t ha = bc_handle_new(a), hb = bc_handle_new(b);
  EXPECT_NE(0u, ha);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a, bc_handle_string(ha));
  EXPECT_EQ(b, bc_handle_string(hb));
  EXPECT_EQ(nullptr, bc_handle_string(0));
  EXPECT_EQ(nullptr, bc_handle_string(0xFFFFFFFFu));  // a handle from a file means nothing
  EXPECT_EQ(nullptr, bc_handle_string(hb + 5000));
  bc_handle_release(ha);
  EXPECT_EQ(nullptr, bc_handle_string(ha));
  EXPECT_EQ(ha, bc_handle_new(a));  // the freed entry is taken again
  EXPECT_EQ(2u, bc_handles_live());
  bc_handle_release(ha);
  bc_handle_release(hb);
  mem_free(a);
  mem_free(b);
  // Many handles at once: the table grows past its first page.
  std::vector<uint32_t> hs;
  for (int i = 0; i < 3000; i++) hs.push_back(bc_handle_new(reinterpret_cast<uint8_t*>(&hs)));
  EXPECT_EQ(3000u, bc_handles_live());
  EXPECT_EQ(3000u, std::set<uint32_t>(hs.begin(), hs.end()).size());
  for (uint32_t h : hs) bc_handle_release(h);
  EXPECT_EQ(0u, bc_handles_live());
}

TEST_F(Handles, FormulaFreeReleasesItsStringsAndStopsAtAMissingOne) {
  int before_page = 0;
  bc_handle_release(bc_handle_new(reinterpret_cast<uint8_t*>(&before_page)));  // the table's first page stays once made
  uint32_t before = used_bytes();
  uint8_t* f = make_formula(bin(H("один"), H("два"), BC_CONCAT));
  EXPECT_EQ(2u, bc_handles_live());
  EXPECT_EQ("два", utf(bc_item_heap_string(f + 6)));
  formula_free(f);
  EXPECT_EQ(0u, bc_handles_live());
  EXPECT_EQ(before, used_bytes());

  // A compilation that stopped at its second string: the first is freed, the walk ends there.
  Code partial = bin(H("x"), Code{{BC_HEAP_STRING, 0, 0, 0, 0}, {}}, BC_CONCAT) + H("never");
  partial.heap.pop_back();
  f = make_formula(partial);
  formula_free_strings(f);
  EXPECT_EQ(0u, bc_handles_live());
  mem_free(f);

  // Broken code (an inline string without its end) stops the walk inside the block.
  f = make_formula(H("y") + Code{{BC_INLINE_STRING, 'a', 'b'}, {}});
  f[mem_block_size(f) - 1] = 'c';
  f[mem_block_size(f) - 2] = 'c';
  formula_free(f);
  EXPECT_EQ(before, used_bytes());
}

TEST_F(Handles, FormulaFreeTakesTextsAndNull) {
  formula_free(nullptr);
  TextObject* t = txt_new(u("Если(1, 2)"));
  formula_free(t);
  uint8_t junk[4] = {3, 0, 0, 0};
  EXPECT_EQ(ERR_SILENT, err_catch([&] { formula_free(junk); }));  // VS_COMP 160
}

}  // namespace
