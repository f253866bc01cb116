// Text layout: refilling paragraphs (exact lines for cut and hyphenated words and justified
// gaps, then a table of Russian paragraphs under many margins checked for what every refill
// must keep), paragraph selection, whole-text refill, margins, the hyphenation rule at buffer
// edges; pagination with directives, page removal, the contents list, page and heading moves.
#include <cstring>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_layout.h"
#include "kernel/tx_text.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"

namespace layout_test {

using Lines = std::vector<std::string>;

inline std::string cp(const std::string& utf8) {
  std::string out;
  utf8_to_cp866(utf8.data(), utf8.size(), out);
  return out;
}
inline std::string utf(const std::string& cp866) {
  return cp866_to_utf8(reinterpret_cast<const uint8_t*>(cp866.data()), cp866.size());
}
inline const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_mem_init(1024 * 1024 - 16);
    mem_reset();
    err_reset();
    txt_state_reset();
  }
  void TearDown() override { err_reset(); }

  // A text of the UTF-8 lines, cursor on the first; margins left 0, right as given.
  TextObject* make(const Lines& lines, int right = 70, uint8_t flags = 0x87) {
    TextObject* t = txt_new(nullptr);
    for (auto& l : lines) {
      std::string c = cp(l);
      txt_insert_line(t, 0, u(c));
      txt_next(t);
    }
    txt_move(t, -32767);
    t->block_extent = 0;
    t->window_row = 0;
    t->right_margin = static_cast<uint8_t>(right);
    t->flags = flags;
    return t;
  }
  // Every line as indent blanks + text in UTF-8; the cursor returns.
  Lines lines(TextObject* t) {
    int16_t home = t->cursor_line;
    int16_t row = t->window_row;
    txt_move(t, -32767);
    Lines out;
    for (; t->line_at; txt_next(t)) {
      std::string s(reinterpret_cast<const char*>(txt_line_text(t->line_at)));
      out.push_back(std::string(t->line_at->indent, ' ') + utf(s));
    }
    txt_goto_line(t, home);
    t->window_row = row;
    return out;
  }
};

}  // namespace layout_test

using namespace layout_test;

namespace {

constexpr uint8_t PLAIN = 0x80, JUSTIFY = 0x82, HYPHENATE = 0x84, BOTH = 0x86;

class Reflow : public LayoutTest {};

TEST_F(Reflow, ExactLines) {
  struct Case { const char* what; Lines in; int right; uint8_t flags; Lines want; } cases[] = {
      {"a word longer than the line is cut with hyphens at right - 1",
       {"абвгдежзиклмнопрстуф"}, 10, PLAIN, {"абвгдежзи-", "клмнопрст-", "уф"}},
      {"hyphenated by the syllable rule", {"программирование"}, 10, HYPHENATE,
       {"программи-", "рование"}},
      {"a hard sign never begins the second part", {"объявление"}, 5, HYPHENATE,
       {"объ-", "явле-", "ние"}},
      {"the only gap follows a comma", {"аа, ббббб вввв"}, 10, JUSTIFY, {"аа,  ббббб", "вввв"}},
      {"a word ending at the margin ends the line unjustified", {"ааа ббб ввв гг"}, 7, JUSTIFY,
       {"ааа ббб", "ввв гг"}},
      {"lines are joined and a hyphen at a line end is dropped",
       {"     Это пере-", "  нос и", "  ещё слово"}, 70, BOTH, {"     Это перенос и ещё слово"}},
      {"a hyphen after a Latin letter stays", {"data-", "base"}, 70, PLAIN, {"data- base"}},
      {"a word past the widest line goes on without a blank",
       {std::string(255, 'x')}, 70, PLAIN,
       {std::string(69, 'x') + "-", std::string(69, 'x') + "-", std::string(69, 'x') + "-",
        std::string(48, 'x')}},
      {"continuation lines take the second line's indent",
       {"  один два три четыре", "    пять шесть"}, 16, PLAIN,
       {"  один два три", "    четыре пять", "    шесть"}},
  };
  for (auto& c : cases) {
    TextObject* t = make(c.in, c.right, c.flags);
    int n = txt_reformat_paragraph(t, false);
    EXPECT_EQ(c.want, lines(t)) << c.what;
    EXPECT_EQ(static_cast<int>(c.want.size()), n) << c.what;
    EXPECT_EQ(TXT_BLOCK_NONE, t->block_mode) << c.what;
    EXPECT_EQ(n, t->cursor_line) << c.what;  // the cursor stays after the paragraph
    txt_free(t);
  }
}

TEST_F(Reflow, JustifiedGapsAlternateEndsLineByLine) {
  TextObject* t = make({"", "а ббббббббб ггггг дд ее жж зз иии кккккк"}, 12, JUSTIFY);
  txt_next(t);
  txt_reformat_paragraph(t, false);
  // Text line 1 is odd and takes blanks from the left, line 2 from the right, line 3 from the
  // left again; the last line stays as it is.
  EXPECT_EQ((Lines{"", "а  ббббббббб", "ггггг дд  ее", "жж   зз  иии", "кккккк"}), lines(t));
  txt_free(t);
}

TEST_F(Reflow, ThePunctuationGapWidensFirstAndTheFirstLineSkipsItsFirstGap) {
  TextObject* t = make({"ааа бб, в гг дд, ее жжжжжж"}, 10, JUSTIFY);
  txt_reformat_paragraph(t, false);
  // Line 0: its first gap is left out, the comma's gap takes the one blank. Line 1: the gap
  // after the comma is widened before the others.
  EXPECT_EQ((Lines{"ааа бб,  в", "гг дд,  ее", "жжжжжж"}), lines(t));
  txt_free(t);
}

TEST_F(Reflow, KeepCursorPutsCursorRowAndColumnBack) {
  TextObject* t = make({"раз два три четыре пять шесть семь восемь", "", "дальше"}, 20);
  t->window_row = 4;
  t->column = 3;
  int n = txt_reformat_paragraph(t, true);
  EXPECT_EQ(3, n);
  EXPECT_EQ(0, t->cursor_line);
  EXPECT_EQ(4, t->window_row);
  EXPECT_EQ(3, t->column);
  EXPECT_EQ(5, t->line_count);
  txt_free(t);
}

TEST_F(Reflow, MarkedBlockStartsAtTheMarginsAndKeepsAttributes) {
  TextObject* t = make({"x", "\u00A0_раз два\u00A0. три", "четыре", "y"}, 30, PLAIN);
  t->left_margin = 2;
  t->indent = 3;
  txt_next(t);
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = 0;
  txt_next(t);  // the block is lines 1 and 2, cursor on its last line
  EXPECT_EQ(1, t->block_extent);
  EXPECT_EQ(1, txt_reformat_paragraph(t, false));
  // U+00A0 is the escape byte FFh.
  EXPECT_EQ((Lines{"x", "     \u00A0_раз два\u00A0. три четыре", "y"}), lines(t));
  txt_free(t);
}

TEST_F(Reflow, NothingToRefill) {
  TextObject* t = make({"", "текст"});
  EXPECT_EQ(0, txt_reformat_paragraph(t, false));
  EXPECT_EQ((Lines{"", "текст"}), lines(t));
  t->block_mode = TXT_BLOCK_COLUMNS;
  EXPECT_EQ(0, txt_reformat_paragraph(t, false));
  EXPECT_EQ(TXT_BLOCK_COLUMNS, t->block_mode);
  t->block_mode = TXT_BLOCK_NONE;
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_reflow_block(t, 0, 0); }));  // check TX 90
  txt_free(t);
}

TEST_F(Reflow, SelectionStopsAtEmptyDotAndIndentAndTakesOutAutomaticBreaks) {
  TextObject* t = make({"     первая строка", "вторая", "\f", "- 2 -", "третья", "  другой отступ"});
  txt_select_paragraph(t);
  EXPECT_EQ(TXT_BLOCK_LINES, t->block_mode);
  EXPECT_EQ(0, t->cursor_line);
  EXPECT_EQ(-2, t->block_extent);
  EXPECT_EQ((Lines{"     первая строка", "вторая", "третья", "  другой отступ"}), lines(t));
  txt_free(t);
  t = make({"первая", ".команда"});
  txt_select_paragraph(t);
  EXPECT_EQ(0, t->block_extent);
  txt_free(t);
}

// --- a table of Russian paragraphs ------------------------------------------------------

const char* const words[] = {
    "снег", "лежал", "на", "крышах", "старого", "города,", "и", "дворники", "с", "утра",
    "расчищали", "узкие", "переулки.", "Объявление", "о", "подъезде", "висело", "у", "двери;",
    "никто", "его", "не", "читал", "внимательно.", "Государственный", "преобразователь",
    "электроэнергии", "работал", "без", "перерыва", "вот", "уже", "седьмой", "год!",
    "Впрочем,", "разговорчивые", "соседи", "утверждали", "обратное:", "всё", "решилось",
    "вчера", "вечером?", "Ясно", "одно", "жизнь", "продолжается", "100%", "времени.",
    "ъъъ", "ьоль", "подъём", "маленький", "Ёлка", "вьюга", "бельё"};
constexpr int WORD_COUNT = sizeof words / sizeof words[0];

// Paragraph k: a few hundred characters of the words above in an order of its own, as lines
// of uneven length with the usual first-line indent.
Lines paragraph(int k, std::vector<std::string>* in_words) {
  Lines out;
  std::string line = "     ";
  uint32_t seed = 2654435761u * static_cast<uint32_t>(k + 1);
  int count = 20 + k % 40;
  for (int i = 0; i < count; i++) {
    seed = seed * 1103515245u + 12345u;
    std::string w = words[(seed >> 8) % WORD_COUNT];
    in_words->push_back(cp(w));
    line += w + " ";
    if (((seed >> 4) & 7) == 0) {
      out.push_back(line);
      line = "";
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

TEST_F(Reflow, RussianParagraphsKeepTheirWordsInsideTheMargins) {
  struct Margins { int right; uint8_t flags; } margins[] = {
      {70, BOTH}, {40, BOTH}, {25, HYPHENATE}, {12, BOTH}, {9, JUSTIFY}, {6, HYPHENATE},
      {250, BOTH}, {33, PLAIN}};
  for (auto m : margins) {
    for (int k = 0; k < 30; k++) {
      std::vector<std::string> in_words;
      TextObject* t = make(paragraph(k, &in_words), m.right, m.flags);
      int n = txt_reformat_paragraph(t, false);
      ASSERT_EQ(n, t->line_count);
      // Read the lines back in CP866.
      std::vector<std::string> out;
      std::vector<int> indents;
      txt_move(t, -32767);
      for (; t->line_at; txt_next(t)) {
        out.push_back(reinterpret_cast<const char*>(txt_line_text(t->line_at)));
        indents.push_back(t->line_at->indent);
      }
      std::string joined;
      for (size_t i = 0; i < out.size(); i++) {
        const std::string& s = out[i];
        int width = indents[i] + static_cast<int>(s.size());
        ASSERT_LE(width, m.right) << k << " line " << i << ": " << utf(s);
        bool last = i + 1 == out.size();
        if (!last && (m.flags & TXT_FLAG_JUSTIFY) && s.find(' ') != std::string::npos) {
          EXPECT_EQ(m.right, width) << k << " line " << i << ": " << utf(s);
        }
        if (last) {
          EXPECT_EQ(std::string::npos, s.find("  ")) << utf(s);
        }
        if (!last && s.back() == '-') {
          // From 25 columns on no word is longer than the room before the margin: every
          // hyphen is a syllable break, with two letters on either side and no sign after it.
          if ((m.flags & TXT_FLAG_HYPHENATE) && m.right >= 25) {
            std::string before = split_words(s).back();
            std::string after = split_words(out[i + 1]).front();
            EXPECT_GE(before.size(), 3u) << utf(s);
            EXPECT_GE(after.size(), 2u) << utf(out[i + 1]);
            uint8_t second = uint8_t(after[0]);
            EXPECT_TRUE(second != 0xEA && second != 0xEC && second != 0x9A && second != 0x9C)
                << utf(before) << " " << utf(after);
          }
          joined += s.substr(0, s.size() - 1);
        } else {
          joined += s + " ";
        }
      }
      EXPECT_EQ(in_words, split_words(joined)) << "right " << m.right << " paragraph " << k;
      txt_free(t);
    }
  }
}

TEST_F(Reflow, WholeTextRefillsParagraphsAndPassesListsAndHeadings) {
  TextObject* t = make({"     Первый абзац из", "трёх строк", "текста.", "", "Список:",
                        "1. первый пункт", "2. второй пункт", "\f", "     Второй абзац", "здесь."},
                       70, PLAIN);
  txt_next(t);
  txt_next(t);
  t->window_row = 2;
  txt_move(t, -32767);
  t->window_row = 0;
  txt_reformat_all(t);
  EXPECT_EQ((Lines{"     Первый абзац из трёх строк текста.", "", "Список:", "1. первый пункт",
                   "2. второй пункт", "\f", "     Второй абзац здесь."}),
            lines(t));
  EXPECT_EQ(0, t->cursor_line);
  EXPECT_EQ(0, t->window_row);
  txt_free(t);
}

TEST_F(Reflow, MarginsFixedAndTakenFromAParagraph) {
  TextObject* t = make({"    первая строка абзаца", "  вторая"});
  txt_margins_from_paragraph(t);
  EXPECT_EQ(24, t->right_margin);
  EXPECT_EQ(2, t->left_margin);
  EXPECT_EQ(2, t->indent);
  t->right_margin = 255;
  t->left_margin = 252;
  t->indent = 10;
  t->text_width = 1;
  txt_fix_margins(t);
  EXPECT_EQ(250, t->right_margin);
  EXPECT_EQ(245, t->left_margin);
  EXPECT_EQ(0, t->indent);
  EXPECT_EQ(6, t->text_width);
  t->left_margin = 3;
  t->indent = -7;
  txt_fix_margins(t);
  EXPECT_EQ(-3, t->indent);
  txt_free(t);
}

TEST(Hyphenation, NothingOutsideTheLineIsRead) {
  // A vowel just outside the line would allow the break if it were read.
  std::string s = cp("астто");
  const uint8_t* b = u(s);
  EXPECT_TRUE(txt_can_hyphenate(b, 0, 5, 3));
  EXPECT_FALSE(txt_can_hyphenate(b, 1, 5, 3));
  std::string e = cp("отсто");  // о т | с т о: the vowel after the break is the last character
  EXPECT_TRUE(txt_can_hyphenate(u(e), 0, 5, 2));
  EXPECT_FALSE(txt_can_hyphenate(u(e), 0, 4, 2));
  for (int i = -5; i < 12; i++) EXPECT_FALSE(txt_can_hyphenate(b, 2, 2, i));
}

}  // namespace

// --- pages ------------------------------------------------------------------------------

namespace {

class Pages : public LayoutTest {
 protected:
  // Lines "строка 1" .. "строка n".
  Lines numbered(int first, int last) {
    Lines out;
    for (int i = first; i <= last; i++) out.push_back("строка " + std::to_string(i));
    return out;
  }
  TextObject* paged(const Lines& in, int page_length = 20) {
    TextObject* t = make(in);
    t->page_length = static_cast<uint8_t>(page_length);
    t->line_spacing = 10;
    return t;
  }
  static Lines cat(std::initializer_list<Lines> parts) {
    Lines out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  const std::string number2 = std::string(33, ' ') + "- 2 -";
  const std::string number3 = std::string(33, ' ') + "- 3 -";
};

TEST_F(Pages, BreaksAndPageNumbersFromTheSecondPageOn) {
  TextObject* t = paged(numbered(1, 50));
  txt_next(t);
  txt_next(t);
  t->window_row = 7;
  txt_paginate(t, nullptr);
  // A line that brings the position to the page length begins the next page.
  Lines want = cat({numbered(1, 19), {"\f", number2}, numbered(20, 38), {"\f", number3},
                    numbered(39, 50)});
  EXPECT_EQ(want, lines(t));
  EXPECT_EQ(2, t->cursor_line);
  EXPECT_EQ(7, t->window_row);
  txt_paginate(t, nullptr);  // again: the same pages
  EXPECT_EQ(want, lines(t));
  txt_free(t);
}

TEST_F(Pages, HeaderLinesAreCentredAndRemovedWithTheirBreak) {
  TextObject* t = paged(numbered(1, 25));
  std::string header = cp("Отчёт");
  txt_paginate(t, u(header));
  Lines want = cat({numbered(1, 19), {"\f", number2, std::string(32, ' ') + "Отчёт"},
                    numbered(20, 25)});
  EXPECT_EQ(want, lines(t));
  txt_paginate(t, u(header));
  EXPECT_EQ(want, lines(t));
  txt_remove_page_breaks(t, u(header));
  EXPECT_EQ(numbered(1, 25), lines(t));
  txt_free(t);
}

TEST_F(Pages, ForcedBreaksStayWhereTheyWereAndAutomaticOnesMove) {
  TextObject* t = paged(cat({numbered(1, 5), {"x\f"}, numbered(6, 30)}));
  txt_paginate(t, nullptr);
  Lines want = cat({numbered(1, 5), {".\f", number2}, numbered(6, 24), {"\f", number3},
                    numbered(25, 30)});
  EXPECT_EQ(want, lines(t));
  // An edit above the forced break: it stays before line 6, the automatic one moves.
  txt_cut_lines(t, 1, nullptr);
  txt_paginate(t, nullptr);
  EXPECT_EQ(cat({numbered(2, 5), {".\f", number2}, numbered(6, 24), {"\f", number3},
                 numbered(25, 30)}),
            lines(t));
  txt_remove_page_breaks(t, nullptr);
  EXPECT_EQ(cat({numbered(2, 5), {".\f"}, numbered(6, 30)}), lines(t));
  txt_free(t);
}

TEST_F(Pages, AForcedBreakAtTheEndIsKept) {
  TextObject* t = paged(cat({numbered(1, 3), {".\f"}}));
  txt_paginate(t, nullptr);
  EXPECT_EQ(cat({numbered(1, 3), {".\f"}}), lines(t));
  txt_free(t);
}

TEST_F(Pages, AShortPageLengthBecomesSixtyForGood) {
  TextObject* t = paged(numbered(1, 70), 10);
  txt_paginate(t, nullptr);
  EXPECT_EQ(60, t->page_length);
  Lines want = cat({numbered(1, 59), {"\f", number2}, numbered(60, 70)});
  EXPECT_EQ(want, lines(t));
  txt_free(t);
}

TEST_F(Pages, Directives) {
  // Page number 10 from the start, double spacing until a single-spacing line, page length 6
  // for this pagination only; directive lines take no room.
  TextObject* t = paged(cat({{"\u00A0F10", "\u00A0i2"}, numbered(1, 4), {"\u00A0I1"},
                             numbered(5, 9), {"\u00A0H6"}, numbered(10, 15)}));
  txt_paginate(t, nullptr);
  std::string n11 = std::string(32, ' ') + "- 11 -", n12 = std::string(32, ' ') + "- 12 -";
  // 8 + 5 lines fill 13 of 20; the new page length is already passed when it is read.
  EXPECT_EQ(cat({{"\u00A0F10", "\u00A0i2"}, numbered(1, 4), {"\u00A0I1"}, numbered(5, 9),
                 {"\f", n11, "\u00A0H6"}, numbered(10, 14), {"\f", n12}, numbered(15, 15)}),
            lines(t));
  EXPECT_EQ(20, t->page_length);
  // A page shorter than a line still ends: every line gets a page of its own.
  TextObject* s = paged(cat({{"\u00A0H0"}, numbered(1, 3)}));
  txt_paginate(s, nullptr);
  EXPECT_EQ(cat({{"\u00A0H0"}, numbered(1, 1), {"\f", number2}, numbered(2, 2), {"\f", number3},
                 numbered(3, 3)}),
            lines(s));
  txt_free(s);
  // Escapes at the start make an ordinary line.
  EXPECT_FALSE(txt_line_is_directive(u(cp("\u00A0_x"))));
  EXPECT_FALSE(txt_line_is_directive(u(cp("\u00A0.x"))));
  EXPECT_FALSE(txt_line_is_directive(u(cp("\u00A03x"))));
  EXPECT_FALSE(txt_line_is_directive(u(cp("\u00A0\u00A0x"))));
  EXPECT_TRUE(txt_line_is_directive(u(cp("\u00A0Ш2"))));
  txt_free(t);
}

TEST_F(Pages, RemovingABreakTakesItsNumberAndHeaderLines) {
  TextObject* t = make({"\f", "- 4 -", "Отчёт за год", "текст", ".\f", "- 5 -", "Отч"});
  std::string header = cp("Отчёт");
  EXPECT_EQ(1, txt_remove_break_here(t, false, u(header)));
  EXPECT_EQ((Lines{"текст", ".\f", "- 5 -", "Отч"}), lines(t));
  EXPECT_EQ(0, txt_remove_break_here(t, false, u(header)));
  txt_next(t);
  EXPECT_EQ(0, txt_remove_break_here(t, false, u(header)));  // forced: only with the flag
  EXPECT_EQ(1, txt_remove_break_here(t, true, u(header)));
  EXPECT_EQ((Lines{"текст", "Отч"}), lines(t));
  txt_free(t);
}

TEST_F(Pages, MovingByPagesAndHeadings) {
  TextObject* t = make({"а", "б", "\f", "в", "     1. Глава", "г", ".\f", "д"});
  EXPECT_EQ(2, txt_next_page(t, 1));
  EXPECT_EQ(4, txt_next_page(t, 1));
  EXPECT_EQ(2, txt_next_page(t, 1));  // to after the last line
  EXPECT_EQ(-2, txt_next_page(t, -1));
  EXPECT_EQ(-2, txt_next_heading(t, -1));
  EXPECT_TRUE(txt_is_heading(t));
  EXPECT_EQ(-4, txt_next_heading(t, -1));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_next_page(t, 2); }));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_next_heading(t, 0); }));
  txt_free(t);
}

TEST_F(Pages, ContentsListOfHeadingsWithTheirPages) {
  TextObject* t = make({"          Введение", "текст", "\f", "- 2 -", "          1. Первая глава",
                        "Глава без отступа", "\u00A0F7",
                        "     \u00A0_2. Вторая глава с очень длинным названием",
                        "     12.3 раздел", "     1 - не заголовок", "          ПРИЛОЖЕНИЕ"},
                       40);
  txt_next(t);
  t->window_row = 3;
  TextObject* list = make({"конец"});
  EXPECT_EQ(5, txt_build_contents(t, list));
  Lines got = lines(list);
  ASSERT_EQ(6u, got.size());
  EXPECT_EQ("Введение" + std::string(29, ' ') + "  1", got[0]);
  EXPECT_EQ("1. Первая глава" + std::string(22, ' ') + "  2", got[1]);
  EXPECT_EQ("2. Вторая глава с очень длинным назва  7", got[2]);
  EXPECT_EQ("12.3 раздел" + std::string(26, ' ') + "  7", got[3]);
  EXPECT_EQ("ПРИЛОЖЕНИЕ" + std::string(27, ' ') + "  7", got[4]);
  EXPECT_EQ("конец", got[5]);
  EXPECT_EQ(0, list->cursor_line);
  EXPECT_EQ(1, t->cursor_line);
  EXPECT_EQ(3, t->window_row);
  txt_free(list);
  // With a left margin the entry starts there and its heading still ends before the number.
  t->left_margin = 2;
  list = txt_new(nullptr);
  EXPECT_EQ(5, txt_build_contents(t, list));
  got = lines(list);
  EXPECT_EQ("  Введение" + std::string(27, ' ') + "  1", got[0]);
  EXPECT_EQ("  2. Вторая глава с очень длинным наз  7", got[2]);
  txt_free(list);
  txt_free(t);
}

}  // namespace
