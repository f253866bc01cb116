// Error codes and traps: the depth rules, unwinding one level, internal checks through their
// hooks, the uncaught path and its exit code, the message texts.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kernel/er.h"
#include "platform/pf_cp866.h"

namespace {

// Compares texts by content, since equality on the raw pointers would compare addresses. The
// argument must be non-null and zero-terminated.
std::string text_of(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Trap depth and hooks are global, so they are reset on both sides of each test. A hook left set
// would otherwise run in a later one.
class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    // This style starts the test program again for each death test, so the child process passes
    // through this setup too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    err_reset();
    err_hooks = ErrHooks{};
  }
  void TearDown() override {
    err_reset();
    err_hooks = ErrHooks{};
  }
};

// Sets `left` traps one inside the other, then tries one more inside the innermost; each
// level notes what its own trap caught.
struct Nesting {
  int deepest = -1;
  // Stays false when the extra trap is refused, because the raise leaves nest() before the
  // assignment.
  bool innermost_set = false;
  // Indexed by the traps still to set: the outermost trap has the highest index, the innermost has
  // 1, and 0 stays unused.
  ErrorCode caught[32] = {};
};
void nest(int left, Nesting* n) {
  if (left == 0) {
    n->deepest = err_state.trap_depth;
    // With 30 traps standing this call does not return: its 909 goes to the trap of the level
    // above, which is caught[1].
    EXPECT_EQ(0, err_catch([] {}));
    n->innermost_set = true;
    return;
  }
  n->caught[left] = err_catch([&] { nest(left - 1, n); });
}

TEST_F(Errors, ThirtyTrapsNestAndTheThirtyFirstRaises909IntoTheThirtieth) {
  Nesting n;
  nest(30, &n);
  EXPECT_EQ(29, n.deepest);  // the 30th trap is the newest: index 29
  EXPECT_FALSE(n.innermost_set);
  EXPECT_EQ(909, n.caught[1]);  // the 30th trap
  // The outer levels see 0 because the error ended at level 1, and nest() returned normally from
  // there on.
  for (int level = 2; level <= 30; level++) EXPECT_EQ(0, n.caught[level]) << level;
  EXPECT_EQ(-1, err_state.trap_depth);
  EXPECT_EQ(909, err_state.last_error);
  Nesting m;
  nest(29, &m);  // 30 in all, the last set inside the 29th
  EXPECT_EQ(28, m.deepest);
  EXPECT_TRUE(m.innermost_set);
  EXPECT_EQ(-1, err_state.trap_depth);
}

TEST_F(Errors, ARaiseUnwindsToTheNewestTrapOnly) {
  ErrorCode inner = 0;
  ErrorCode outer = err_catch([&] {
    inner = err_catch([] { err_raise(1612); });
    EXPECT_EQ(0, err_state.trap_depth);
    // The inner trap is already gone, so 1612 + 1 = 1613 lands in the outer one.
    err_raise(err_state.last_error + 1);  // the catching site may raise again
  });
  EXPECT_EQ(1612, inner);
  EXPECT_EQ(1613, outer);
  EXPECT_EQ(-1, err_state.trap_depth);
  EXPECT_EQ(0, err_catch([] { err_require(true, 5); }));
  EXPECT_EQ(5, err_catch([] { err_require(false, 5); }));
  EXPECT_EQ(99999, err_catch([] { err_raise(99999); }));  // database codes pass 32767
}

TEST_F(Errors, TheDepthComesBackWhateverLeavesTheScope) {
  // An exception of a foreign type passes through err_catch uncaught, yet the depth must still
  // return to -1.
  EXPECT_THROW(err_catch([] { throw std::runtime_error("not ours"); }), std::runtime_error);
  EXPECT_EQ(-1, err_state.trap_depth);
  // A body that leaves a trap of its own set does not skew the one around it.
  EXPECT_EQ(0, err_catch([] { err_trap_push(); }));
  EXPECT_EQ(-1, err_state.trap_depth);
}

struct AssertLog {
  std::string order;
  std::string line0, line1, line2;
};
// The hook lambdas capture nothing, so they record into this namespace-scope object. The test
// clears it before use.
AssertLog assert_log;

TEST_F(Errors, FailedCheckFlushesShowsRedrawsAndStopsSilently) {
  assert_log = AssertLog{};
  err_hooks.beep = [] { assert_log.order += "beep "; };
  err_hooks.flush_all = [] { assert_log.order += "flush "; };
  err_hooks.assert_window = [](const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    assert_log.order += "window ";
    assert_log.line0 = text_of(a);
    assert_log.line1 = text_of(b);
    assert_log.line2 = text_of(c);
  };
  err_hooks.redraw_all = [] { assert_log.order += "redraw "; };
  // A check that holds returns 0 and calls no hook, so the log must still be empty here.
  EXPECT_EQ(0, err_assert(true, "HP_UTIL", 20));
  EXPECT_EQ("", assert_log.order);
  EXPECT_EQ(ERR_SILENT, err_catch([] { err_assert(false, "HP_UTIL", 20); }));
  EXPECT_EQ("beep flush window redraw ", assert_log.order);
  EXPECT_EQ(text_of("Внутренняя ошибка HP_UTIL20."_cp), assert_log.line0);
  EXPECT_EQ(text_of("Рекомендуется сохранить вашу информацию"_cp), assert_log.line1);
  EXPECT_EQ(text_of("и запустить ВОРЛАН заново."_cp), assert_log.line2);
}

// The fixture cleared the hooks, so no window is there to take the three lines.
TEST_F(Errors, WithoutAScreenTheCheckGoesToStderrAndDoesNotWait) {
  testing::internal::CaptureStderr();
  ErrorCode e = err_catch([] { err_assert(false, "VS_MAIN", 20); });
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ERR_SILENT, e);
  EXPECT_EQ("Внутренняя ошибка VS_MAIN20.\nРекомендуется сохранить вашу информацию\n"
            "и запустить ВОРЛАН заново.\n",
            out);
}

TEST_F(Errors, UncaughtErrorWritesItsCodeClosesAndExitsWith1) {
  // The hook prints a marker, so the expected output also proves the order: error code first, then
  // closing.
  err_hooks.close_all = [] { std::fputs("areas closed\n", stderr); };
  EXPECT_EXIT(err_raise(707), testing::ExitedWithCode(1),
              "НЕПЕРЕХВАЧЕННАЯ ОШИБКА 707 \nareas closed\n");
}

// The closer raises with no trap set, so the uncaught path is entered a second time. It must
// report 6005 and still reach the exit with 1.
TEST_F(Errors, AnUncaughtErrorInTheCloserDoesNotLoop) {
  err_hooks.close_all = [] { err_raise(6005); };
  EXPECT_EXIT(err_raise(707), testing::ExitedWithCode(1),
              "НЕПЕРЕХВАЧЕННАЯ ОШИБКА 707 \nНЕПЕРЕХВАЧЕННАЯ ОШИБКА 6005 \n");
}

// The failed check itself raises with no trap set, hence the uncaught code 1 after its three
// lines.
TEST_F(Errors, PopOnAnEmptyStackFailsER10AndEndsUncaught) {
  EXPECT_EXIT(err_trap_pop(), testing::ExitedWithCode(1),
              "Внутренняя ошибка ER10\\.\n.*\n.*\nНЕПЕРЕХВАЧЕННАЯ ОШИБКА 1 \n");
}

TEST_F(Errors, NotBuiltSaysSoAndRaisesItsOwnCode) {
  testing::internal::CaptureStderr();
  ErrorCode e = err_catch([] { err_not_built("kbd_driver_load"); });
  EXPECT_EQ("not built: kbd_driver_load\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(ERR_NOT_BUILT, e);
  EXPECT_EQ(text_of("? Неправильная операция"_cp), text_of(err_message_text(e)));
}

// For example, 707 and 7 share entry 7, and 17012 uses entry 12.
TEST_F(Errors, MessageTextsByTheLastTwoDigits) {
  struct Case {
    ErrorCode code;
    const uint8_t* text;
  } cases[] = {
      {707, "Исчерпана оперативная память"_cp},
      {7, "Исчерпана оперативная память"_cp},
      {909, "Слишком много ловушек"_cp},
      {17012, "Неподходящее значение"_cp},
      {1619, "Попытка обратиться к удаленной рамке"_cp},
      {2327, "Неправильное имя клавиши в макро"_cp},
      {1, ""_cp},
      {0, ""_cp},
      {150, ""_cp},   // between the tables
      {165, ""_cp},   // a database message with no database linked
      {-5, ""_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.text), text_of(err_message_text(c.code))) << c.code;
  // The hook receives only the last two digits: 43165 arrives as 65. For 166 it gets 66 and
  // returns null, which must come out as an empty text.
  err_hooks.db_message = [](int n) { return n == 65 ? "?  65 x"_cp : nullptr; };
  EXPECT_EQ("?  65 x", text_of(err_message_text(43165)));
  EXPECT_EQ("", text_of(err_message_text(166)));
  EXPECT_EQ(text_of("? Несоответствие скобок"_cp), text_of(ErrorMessageTable[2]));
}

}  // namespace
