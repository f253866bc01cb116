// File names from formulas and line output to files and printer devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "tests/kernel/disp_fixture.h"
#include "ops/vo_disk.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_stream.h"

namespace {

std::string str(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

struct NormCase {
  const uint8_t* name;
  bool add_ext;
  const char* want;
  bool page_mode, plain_file;
};

TEST(FileNormalizeName, EveryRuleOverTheTable) {
  disk_reset();
  const NormCase cases[] = {
      {"Отчет"_cp, true, "otcet.VRL", false, true},
      {"ЖУРНАЛ.ДОК"_cp, false, "vurnal.dok", false, true},
      {"Школа"_cp, false, "skola", false, true},
      {"Щука Ъ.Ья"_cp, false, "suka__._a", false, true},
      {"a b.txt"_cp, false, "a_b.txt", false, true},
      {"c:\\data\\averylongname.text"_cp, false, "c:\\data\\averylon.tex", false, true},
      {"..\\x"_cp, true, "..\\x.VRL", false, true},
      {"verylongname"_cp, true, "verylong.VRL", false, true},
      {"verylongname"_cp, false, "verylong", false, true},
      {"dir.d\\file"_cp, true, "dir.d\\file.VRL", false, true},
      {"a.b.c"_cp, false, "a.b.c", false, true},
      {"x.tx"_cp, true, "x.tx", false, true},
      {"t\tn\x7F.x"_cp, false, "t_n\x7F.x", false, true},
      {"Ё░.TXT"_cp, false, "__.txt", false, true},
      {"PRN"_cp, true, "prn", true, false},
      {"ПРН"_cp, true, "prn", true, false},
      {"прн"_cp, true, "prn", true, false},
      {"prn"_cp, true, "prn", false, false},
      {"Lpt1"_cp, true, "lpt1", false, false},
      {"LPT2"_cp, true, "lpt2", false, false},
      {"lpt3"_cp, true, "lpt3.VRL", false, true},
      {""_cp, true, ".VRL", false, true},
  };
  for (const auto& c : cases) {
    uint8_t* r = file_normalize_name(c.name, c.add_ext, 0);
    EXPECT_EQ(r, disk_ctx.scratch);
    EXPECT_EQ(c.want, str(r)) << cp866_to_utf8(c.name);
    EXPECT_EQ(c.page_mode, disk_ctx.page_mode) << cp866_to_utf8(c.name);
    EXPECT_EQ(c.plain_file, disk_ctx.plain_file) << cp866_to_utf8(c.name);
  }
  // At most 75 characters of the name are taken.
  std::string longdir(80, 'd');
  uint8_t* r = file_normalize_name(reinterpret_cast<const uint8_t*>((longdir + "\\f").c_str()), true, 0);
  EXPECT_EQ(std::string(8, 'd') + ".VRL", str(r));
}

TEST(FileNormalizeName, ReleasesTheNameArgumentAfterCopyingIt) {
  err_reset();
  pf_mem_init(64 * 1024);
  mem_reset();
  ctrl_reset();
  // The name argument as args_take leaves it: an owned string just above the stack top.
  stack_push_string(util_str_dup("Журнал"_cp), 1);
  ctrl.stack_top--;
  StackSlot& arg = ctrl.value_stack[ctrl.stack_top + 1];
  MemStats before{};
  mem_stats(&before);
  uint8_t* r = file_normalize_name(static_cast<const uint8_t*>(arg.value.pointer), true, 1);
  MemStats after{};
  mem_stats(&after);
  EXPECT_EQ("vurnal.VRL", str(r));  // copied before the slot was released
  EXPECT_EQ(0, arg.owns);
  EXPECT_EQ(before.used_blocks - 1, after.used_blocks);
}

class LineOut : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/vor_disk_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_drives_init();
    disk_reset();
    err_reset();
  }
  void TearDown() override {
    if (disk_ctx.out) pf_fclose(disk_ctx.out);
    disk_ctx.out = nullptr;
    pf_host_fault_clear();
    std::filesystem::remove_all(root);
    pf_setting_clear_overrides();
    pf_drives_init();
  }
  void open_out(const uint8_t* name) {
    uint8_t* n = file_normalize_name(name, false, 0);
    disk_ctx.out = pf_fopen(reinterpret_cast<const char*>(n), "wt");
    ASSERT_NE(nullptr, disk_ctx.out);
  }
  std::string close_and_read(const std::string& rel) {
    EXPECT_EQ(0, pf_fclose(disk_ctx.out));
    disk_ctx.out = nullptr;
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// Attribute escapes are FFh bytes: font 1, underline on, off, a doubled FFh, an FFh that starts
// no escape.
const std::string styled_bytes = "a\xFF" "1b\xFF_c\xFF.d\xFF\xFF" "e\xFFzf\n";
const uint8_t* styled = reinterpret_cast<const uint8_t*>(styled_bytes.c_str());

TEST_F(LineOut, FileKeepsEscapesPrinterLosesThem) {
  open_out("Отчет.txt"_cp);
  line_out(styled);
  EXPECT_EQ("a\xFF" "1b\xFF_c\xFF.d\xFF\xFF" "e\xFFzf\r\n", close_and_read("otcet.txt"));
  open_out("lpt1"_cp);
  line_out(styled);
  std::strcpy(reinterpret_cast<char*>(disk_ctx.scratch), "\xFF" "2   x\xFF");
  line_out_buffer();
  EXPECT_EQ("abcd\xFF" "e\xFFzf\r\n   x\xFF", close_and_read("lpt1.out"));
}

TEST_F(LineOut, PageModeDropsLinesWhilePrintingIsOff) {
  open_out("PRN"_cp);
  ASSERT_TRUE(disk_ctx.page_mode);
  line_out("one\n"_cp);
  disk_ctx.print_on = false;  // as SPACE at a page prompt leaves it
  line_out("two\n"_cp);
  // A new file keeps the setting: only a page prompt changes it.
  EXPECT_EQ("one\r\n", close_and_read("prn.out"));
  open_out("PRN"_cp);
  line_out("three\n"_cp);
  EXPECT_EQ("one\r\n", close_and_read("prn.out"));
  disk_ctx.print_on = true;
  open_out("PRN"_cp);
  line_out("xy\f\n"_cp);  // a form feed further on is no page break
  EXPECT_EQ("one\r\nxy\f\r\n", close_and_read("prn.out"));
  // Without page mode a form feed is written like any text.
  open_out("prn"_cp);
  line_out("\f"_cp);
  EXPECT_EQ("one\r\nxy\f\r\n\f", close_and_read("prn.out"));
}

// The page prompt of PRN, answered from the keyboard on a real message line.
class PagePrompt : public DispTest {
 protected:
  void SetUp() override {
    DispTest::SetUp();
    disk_reset();
    kbd_init();
    disp_init();
  }
  void TearDown() override {
    if (disk_ctx.out) pf_fclose(disk_ctx.out);
    disk_ctx.out = nullptr;
    DispTest::TearDown();
  }
  std::string printed() {
    EXPECT_EQ(0, pf_fclose(disk_ctx.out));
    disk_ctx.out = nullptr;
    std::ifstream f(root + "/prn.out", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(PagePrompt, EnterPrintsSpaceSkipsEscStops) {
  disk_ctx.out = pf_fopen(reinterpret_cast<const char*>(file_normalize_name("PRN"_cp, false, 0)), "wt");
  ASSERT_NE(nullptr, disk_ctx.out);
  keys("x{ВВОД} {ESC}");
  line_out("1\n"_cp);
  line_out("\f"_cp);  // other keys are ignored until ENTER: go on printing
  EXPECT_EQ(std::string(80, ' '), cells(0, 0, 80));  // the prompt went with the answer
  line_out("2\n"_cp);
  line_out("x\f"_cp);  // SPACE: the following pieces are dropped
  line_out("3\n"_cp);
  EXPECT_FALSE(disk_ctx.print_on);
  EXPECT_EQ(ERR_SILENT, err_catch([] { line_out("\f"_cp); }));  // ESC ends the computation
  EXPECT_TRUE(disk_ctx.print_on);
  EXPECT_EQ(std::string(80, ' '), cells(0, 0, 80));  // the message line is cleared again
  EXPECT_EQ("1\r\n2\r\n", printed());
}

// A text of CP866 lines, the cursor on the first.
TextObject* lines_text(std::initializer_list<const char*> lines) {
  TextObject* t = txt_new(nullptr);
  for (const char* l : lines) {
    txt_insert_line(t, 0, reinterpret_cast<const uint8_t*>(l));
    txt_next(t);
  }
  txt_move(t, -32767);
  return t;
}

// SPACE at a page prompt skips the rest of that job only: the next job prints from its start.
TEST_F(PagePrompt, EveryJobStartsWithPrintingOn) {
  TextObject* first = lines_text({"1", "\f", "2"});
  TextObject* second = lines_text({"3"});
  keys(" ");
  for (TextObject* t : {first, second}) {
    PfStream* s = pf_fopen(reinterpret_cast<const char*>(file_normalize_name("PRN"_cp, false, 0)), "at");
    ASSERT_NE(nullptr, s);
    text_write_file(t, s);
    EXPECT_EQ(0, pf_fclose(s));
    disk_ctx.out = nullptr;
  }
  disk_ctx.out = pf_fopen(reinterpret_cast<const char*>(file_normalize_name("PRN"_cp, false, 0)), "at");
  EXPECT_EQ("1\r\n3\r\n", printed());
  txt_free(first);
  txt_free(second);
}

TEST_F(LineOut, FailedWriteRaisesDiskFull) {
  open_out("big.txt"_cp);
  pf_host_fault_install('w', 1, ENOSPC, true);
  std::string piece(5000, 'x');
  EXPECT_EQ(10324, err_catch([&] { line_out(reinterpret_cast<const uint8_t*>(piece.c_str())); }));
  EXPECT_EQ(10324, err_catch([] { line_out("more"_cp); }));
  EXPECT_EQ(-1, pf_fclose(disk_ctx.out));
  disk_ctx.out = nullptr;
}

}  // namespace
