// What the run shares: the options over a table of command lines and start-up's free-memory
// count.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"

namespace {

// Null gets a visible text, so a missing option shows up as a failed comparison instead of a crash
// in std::string.
std::string text_of(const uint8_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : "(null)"; }

// argv of a command line (argv[0] is the program).
struct Args {
  // The characters belong to words and argv only points into them, so words must not change once
  // argv is filled.
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    // The program name goes in before the pointers are taken: an insert moves the strings, and
    // short ones keep their characters inside the object, so earlier pointers would dangle.
    words.insert(words.begin(), "vorrun");
    for (auto& s : words) argv.push_back(s.data());
    // argv ends with a null as main's does; argc counts words and so leaves it out.
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

VsOptions read(std::vector<std::string> words, Args** keep = nullptr) {
  // The last command line outlives the call, so option texts that point into it can still be read.
  // The next read deletes it, and with it whatever an earlier keep pointer or option text referred
  // to.
  static Args* last = nullptr;
  delete last;
  last = new Args(std::move(words));
  VsOptions o;
  // Defaults go in first and the command line is read over them, so an option that is not given
  // keeps its default.
  vs_options_defaults(&o, shell_base_name);
  vs_read_options(last->argc(), last->argv.data(), &o);
  if (keep) *keep = last;
  return o;
}

// Packs the slot switches into one byte, bit i for slot i: the default 0x0F is slots 0 to 3 on.
// With "-f7+" and "-F1-" bit 7 is added, giving 0x8F, and bit 1 taken away, giving 0x8D.
uint8_t slots(const VsOptions& o) {
  uint8_t m = 0;
  for (int i = 0; i < VS_FONT_SLOTS; i++)
    if (o.font_slot_enabled[i]) m = static_cast<uint8_t>(m | (1u << i));
  return m;
}

TEST(Options, Defaults) {
  VsOptions o = read({});
  EXPECT_EQ("KORVEL", text_of(o.shell_file_name));
  EXPECT_EQ(-1, o.forced_adapter);
  EXPECT_EQ(0x0F, slots(o));
  EXPECT_TRUE(o.run_start_frame);
  EXPECT_EQ(nullptr, o.keyboard_driver_file);
  EXPECT_TRUE(o.russian_layout_switching);
  EXPECT_EQ(-1, o.network_process);
  EXPECT_FALSE(o.no_graphics_driver);
  EXPECT_TRUE(o.splash_on);
  EXPECT_FALSE(o.db_trace);
  EXPECT_FALSE(o.mono_attributes);
}

TEST(Options, NetworkProcessNumbers) {
  // Zero, negative, missing and too large numbers all end as 256. Digits count up to the first
  // other character, so "-N12abc" gives 12. 65537 must be range-checked before it is narrowed, as
  // 16 bits would turn it into 1.
  struct Case {
    const char* arg;
    int16_t want;
  } cases[] = {
      {"-N1", 1},      {"-N255", 255}, {"-N256", 256}, {"-N0", 256},  {"-N-4", 256},
      {"-Nabc", 256},  {"-N", 256},    {"-n12", 12},   {"-N12abc", 12}, {"-N 7", 7},
      {"-N+9", 9},     {"-N65537", 256}, {"-N99999999999999999999", 256},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, read({c.arg}).network_process) << c.arg;
}

TEST(Options, FontSlots) {
  struct Case {
    std::vector<std::string> args;
    uint8_t want;
  } cases[] = {
      {{"-F0+"}, 0x0F},  // slot 0 cannot be switched
      {{"-F0-"}, 0x0F},
      {{"-F8+"}, 0x0F},  // no such slot
      {{"-F3x"}, 0x07},  // any sign but '+' turns off
      {{"-F3"}, 0x07},
      {{"-F5+"}, 0x2F},
      {{"-f7+", "-F1-"}, 0x8D},
      {{"-F"}, 0x0F},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, slots(read(c.args))) << c.args[0];
}

TEST(Options, LettersAndTexts) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const VsOptions&)> check;
  } cases[] = {
      {{"-C"}, [](const VsOptions& o) { return o.forced_adapter == 3; }},
      {{"-e"}, [](const VsOptions& o) { return o.forced_adapter == 4; }},
      {{"-H"}, [](const VsOptions& o) { return o.forced_adapter == 1; }},
      {{"-M"}, [](const VsOptions& o) { return o.forced_adapter == 0; }},
      {{"-M", "-V"}, [](const VsOptions& o) { return o.forced_adapter == 5; }},  // the last wins
      {{"-I"}, [](const VsOptions& o) { return !o.run_start_frame; }},
      {{"-R"}, [](const VsOptions& o) { return o.no_graphics_driver; }},
      {{"-s"}, [](const VsOptions& o) { return !o.splash_on; }},
      {{"-T"}, [](const VsOptions& o) { return o.db_trace; }},
      {{"-W"}, [](const VsOptions& o) { return o.mono_attributes; }},
      {{"-Bmy\\shell"}, [](const VsOptions& o) { return text_of(o.shell_file_name) == "my\\shell"; }},
      {{"-B"}, [](const VsOptions& o) { return text_of(o.shell_file_name).empty(); }},
      {{"-K"},
       [](const VsOptions& o) { return !o.russian_layout_switching && !o.keyboard_driver_file; }},
      {{"-KRUS.KD"},
       [](const VsOptions& o) {
         return o.russian_layout_switching && text_of(o.keyboard_driver_file) == "RUS.KD";
       }},
      {{"-K" + std::string(80, 'k')},
       [](const VsOptions& o) { return text_of(o.keyboard_driver_file) == std::string(80, 'k'); }},
      // Unknown letters, a lone '-' and a Cyrillic letter change nothing.
      {{"-X", "-", text_of("-Вх"_cp), "-b1"},
       [](const VsOptions& o) {
         // The "-b1" at the end shows that reading goes on past the ignored words and that a small
         // letter works as well.
         return text_of(o.shell_file_name) == "1" && o.forced_adapter == -1 && o.splash_on &&
                o.run_start_frame && slots(o) == 0x0F;
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(read(c.args))) << c.args[0];
}

TEST(Options, MixedWithFileNamesWhichKeepTheirOrder) {
  Args* a = nullptr;
  VsOptions o = read({"one.vrl", "-I", "TWO", "-N3", "three.vrl", "-S"}, &a);
  EXPECT_FALSE(o.run_start_frame);
  EXPECT_FALSE(o.splash_on);
  EXPECT_EQ(3, o.network_process);
  std::vector<std::string> files;
  // The search starts after the index it is given, so 0 skips the program name, and it returns
  // argc when no file is left. Here it stops at 1, 3 and 5, then gives 7.
  for (int i = vs_next_file_arg(a->argc(), a->argv.data(), 0); i < a->argc();
       i = vs_next_file_arg(a->argc(), a->argv.data(), i))
    files.push_back(a->argv[i]);
  EXPECT_EQ((std::vector<std::string>{"one.vrl", "TWO", "three.vrl"}), files);
  Args* b = nullptr;
  // This read frees the command line behind a, which is why the file names were copied into
  // strings first.
  read({"-I"}, &b);
  EXPECT_EQ(b->argc(), vs_next_file_arg(b->argc(), b->argv.data(), 0));
}

TEST(FreeMemory, CountsEveryFragmentWithItsHeader) {
  pf_mem_init(8192);
  mem_reset();
  EXPECT_EQ(8192u, vs_measure_free_memory());
  EXPECT_EQ(8192u, free_memory_total);
  // Measuring must leave no block behind, or it would eat the memory it counts.
  EXPECT_EQ(0, pf_mem_used_blocks());
  uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(0, pf_dos_alloc(10, &a, &largest));
  ASSERT_EQ(0, pf_dos_alloc(10, &b, &largest));
  // Freeing a while b stays in use splits the free memory in two. Only b's 10 paragraphs and its
  // header are missing from the count: 8192 - 176 = 8016 bytes.
  ASSERT_EQ(0, pf_dos_free(a));
  // The hole of 10 paragraphs and the rest behind b, each with its header.
  EXPECT_EQ(8192u - 11 * 16, vs_measure_free_memory());
  EXPECT_EQ(1, pf_mem_used_blocks());
  // A fresh pool drops b too. 1 MB is 65536 paragraphs: the header takes one and leaves 0xFFFF,
  // the largest size a 16-bit count can hold.
  pf_mem_init(1u << 20);
  EXPECT_EQ(1u << 20, vs_measure_free_memory());  // one block of 0xFFFF paragraphs
  // Puts a 640 KB pool back and restarts the heap on it, so later tests do not run on this one's
  // pool.
  pf_mem_init(640 * 1024);
  mem_reset();
}

}  // namespace
