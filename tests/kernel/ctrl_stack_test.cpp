// The value stack: its limit, ownership on release and copy, the conversion matrix, values of
// frames, and the argument check with its raising and non-raising modes.
#include <gtest/gtest.h>

#include <cmath>

#include "ctrl_helpers.h"

using namespace ctrl_test;

namespace {

class Stack : public Interp {
 protected:
  // Makes the newest `n` values the arguments of the call being made, as a ) would.
  void close_level_with(int16_t n) {
    ctrl.arg_count[ctrl.call_level + 1] = n;
    ctrl.count_valid = 1;
  }
};

TEST_F(Stack, HoldsAtMost145Values) {
  for (int i = 0; i < 145; i++) stack_push_integer(static_cast<int16_t>(i));
  EXPECT_EQ(145, ctrl.stack_top);
  EXPECT_EQ(18108, err_catch([] { stack_push_empty(); }));
  EXPECT_EQ(145, ctrl.stack_top);
  EXPECT_EQ(144, ctrl.value_stack[145].value.integer);
  stack_drop(145);
}

TEST_F(Stack, NumbersBecomeIntegersSaturatedAndTruncated) {
  struct Case { double x; int16_t n; } cases[] = {
      {40000.7, 32767}, {-40000, -32768}, {-2.9, -2}, {2.9, 2}, {32767.9, 32767},
      {-32768.5, -32768}, {-0.5, 0}, {1e300, 32767}, {-INFINITY, -32768}, {NAN, 0}};
  for (auto& c : cases) {
    stack_push_number(c.x);
    EXPECT_EQ(1, value_coerce(&stack_top_slot(), VT_INTEGER));
    EXPECT_EQ(c.n, stack_top_slot().value.integer) << c.x;
    stack_drop(1);
  }
}

TEST_F(Stack, ConversionMatrix) {
  make_root();
  make_number_frame(frame_state.root_frame, "Ч", 7.5);
  FrameRecord* text = make_frame(frame_state.root_frame, VT_TEXT, "Т");
  struct Case {
    void (*push)();
    uint8_t to;
    const char* result;  // null: the conversion fails
  } cases[] = {
      {[] { stack_push_empty(); }, VT_STRING, "S:"},
      {[] { stack_push_number(0.3); }, VT_STRING, "S:0.3"},
      {[] { stack_push_number(1e20); }, VT_STRING, "S:1e+20"},
      {[] { stack_push_number(-0.0); }, VT_STRING, "S:-0"},
      {[] { stack_push_number(INFINITY); }, VT_STRING, nullptr},
      {[] { stack_push_number(2.5); }, VT_INTEGER, "I:2"},
      {[] { stack_push_integer(-5); }, VT_STRING, "S:-5"},
      {[] { stack_push_integer(-5); }, VT_NUMBER, "N:-5"},
      {[] { stack_push_string("Т"_cp, 0); }, VT_FRAME, "F:Т"},
      {[] { stack_push_string("Ч"_cp, 0); }, VT_NUMBER, nullptr},  // strings are no numbers
      {[] { stack_push_string("нет"_cp, 0); }, VT_FRAME, nullptr},
      {[] { stack_push_string("5"_cp, 0); }, VT_NUMBER, nullptr},
      {[] { stack_push_string("5"_cp, 0); }, VT_INTEGER, nullptr},
      {[] { stack_push_string("abc"_cp, 0); }, VT_TEXT, "T"},
      {[] { stack_push_empty(); }, VT_NUMBER, nullptr},
      {[] { stack_push_empty(); }, VT_INTEGER, nullptr},
      {[] { stack_push_frame(frame_find("Ч"_cp)); }, VT_NUMBER, "N:7.5"},
      {[] { stack_push_frame(frame_find("Ч"_cp)); }, VT_INTEGER, "I:7"},
      {[] { stack_push_frame(frame_find("Ч"_cp)); }, VT_STRING, "S:7.5"},
      {[] { stack_push_frame(frame_find("Ч"_cp)); }, VT_FRAME, "F:Ч"},
      {[] { stack_push_frame(frame_find("Т"_cp)); }, VT_STRING, nullptr},
      {[] { stack_push_frame(frame_find("Т"_cp)); }, VT_TEXT, "T"},
      {[] { stack_push_integer(3); }, VT_ANY, "I:3"},
  };
  uint32_t before = used_bytes();
  int i = 0;
  for (auto& c : cases) {
    c.push();
    int ok = value_coerce(&stack_top_slot(), c.to);
    EXPECT_EQ(c.result != nullptr, ok != 0) << "case " << i;
    if (c.result) {
      EXPECT_EQ(c.result, describe(stack_top_slot())) << "case " << i;
    }
    stack_drop(1);
    i++;
  }
  EXPECT_EQ(before, used_bytes()) << "converted copies are owned and freed with their slots";
  (void)text;
}

TEST_F(Stack, AFailedFrameLookupLeavesTheStringForTheNextForm) {
  make_root();
  stack_push_string("нет"_cp, 0);
  EXPECT_EQ(0, value_string_to_frame(&stack_top_slot()));
  EXPECT_EQ("S:нет", describe(stack_top_slot()));
  stack_drop(1);
}

TEST_F(Stack, ReleaseFreesOnlyWhatTheSlotOwns) {
  uint8_t* kept = util_str_dup("borrowed"_cp);
  uint32_t with_kept = used_bytes();
  stack_push_string(kept, 0);
  value_make_owned(&stack_top_slot());
  EXPECT_NE(kept, slot_string(stack_top_slot()));
  EXPECT_EQ(1, stack_top_slot().owns);
  stack_push_string(kept, 0);
  stack_push_pointer(VT_TEXT, txt_new("строка"_cp), 1);
  stack_push_pointer(VT_STRING, nullptr, 1);
  EXPECT_EQ(VT_EMPTY, stack_top_slot().type);
  stack_drop(4);
  EXPECT_EQ(with_kept, used_bytes());
  EXPECT_EQ("borrowed", utf(kept));
  mem_free(kept);
}

TEST_F(Stack, ValuesOfFrames) {
  FrameRecord* root = make_root();
  make_string_frame(root, "С", "значение");
  make_frame(root, VT_STRING, "Пустая");
  make_frame(root, VT_FORMULA, "Ф");
  make_frame(root, VT_FRAME, "К");
  make_frame(root, VT_NUMBER, "Число");  // starts empty
  struct Case { const char* name; const char* value; } cases[] = {
      {"С", "S:значение"}, {"Пустая", "S:"}, {"Ф", "R"}, {"К", "E"}, {"Число", "E"}};
  for (auto& c : cases) {
    std::string n = cp(c.name);
    stack_push_frame(frame_find(reinterpret_cast<const uint8_t*>(n.c_str())));
    value_resolve(&stack_top_slot());
    EXPECT_EQ(c.value, describe(stack_top_slot())) << c.name;
    EXPECT_EQ(0, stack_top_slot().owns);
    stack_drop(1);
  }
}

// A call's result is made owned whatever its type, so a frame it returns sits in an owned
// slot: what the frame holds, read out of that slot, still belongs to the frame. Released, it
// must leave the frame's string, text or picture in place (an action returning Войти(Т) freed
// the help text the frame kept showing).
TEST_F(Stack, AFrameInAnOwnedSlotLendsItsContent) {
  FrameRecord* root = make_root();
  make_string_frame(root, "С", "значение");
  FrameRecord* t = make_frame(root, VT_TEXT, "Т");
  t->content.text = txt_new("первая строка"_cp);
  FrameRecord* p = make_frame(root, VT_PICTURE, "Р");
  p->content.text = txt_new("L 0,0,10,10"_cp);
  struct Case { const char* name; uint8_t to; } cases[] = {
      {"С", VT_ANY}, {"Т", VT_ANY}, {"Р", VT_ANY},            // value_resolve
      {"С", VT_INTEGER}, {"Т", VT_INTEGER}, {"Р", VT_INTEGER},  // the test of an action's result
      {"С", VT_STRING}, {"Т", VT_TEXT}, {"Р", VT_PICTURE}};     // an argument of that type
  uint32_t before = used_bytes();
  for (auto& c : cases) {
    std::string n = cp(c.name);
    FrameRecord* f = frame_find(reinterpret_cast<const uint8_t*>(n.c_str()));
    void* content = f->content.any;
    stack_push_frame(f);
    value_make_owned(&stack_top_slot());
    if (c.to == VT_ANY) value_resolve(&stack_top_slot());
    else value_coerce(&stack_top_slot(), c.to);
    EXPECT_EQ(0, stack_top_slot().owns) << c.name << " to " << int(c.to);
    stack_drop(1);
    EXPECT_EQ(before, used_bytes()) << c.name << " to " << int(c.to);
    EXPECT_EQ(content, f->content.any);
  }
  EXPECT_EQ("значение", utf(frame_find("С"_cp)->content.string));
  txt_goto_line(t->content.text, 0);
  EXPECT_EQ("первая строка", utf(txt_line_text(t->content.text->line_at)));
}

TEST_F(Stack, AStringFrameBeingEditedGivesACopyOfItsFirstLine) {
  FrameRecord* root = make_root();
  FrameRecord* f = make_frame(root, VT_STRING, "С");
  f->content.text = txt_new(nullptr);
  txt_insert_line(f->content.text, 2, "вторая"_cp);
  txt_insert_line(f->content.text, 3, "первая"_cp);
  txt_next(f->content.text);
  frame_state.current_container = f;
  stack_push_frame(f);
  value_resolve(&stack_top_slot());
  EXPECT_EQ("S:первая", describe(stack_top_slot()));  // its indent is no part of the value
  EXPECT_EQ(1, stack_top_slot().owns);
  stack_drop(1);
  frame_state.current_container = root;
  txt_free(f->content.text);
  f->content.text = nullptr;
}

TEST_F(Stack, ADeletedFrameInASlotIsRefused) {
  FrameRecord* root = make_root();
  make_frame(root, VT_FRAME, "выбранная");  // the deleted frame is not the selected one
  FrameRecord* f = make_number_frame(root, "Ч", 1);
  stack_push_frame(f);
  frame_delete(f);
  EXPECT_EQ(1619, err_catch([] { value_coerce(&stack_top_slot(), VT_NUMBER); }));
  stack_drop(1);
}

TEST_F(Stack, ArgsTakeChecksCountAndTypesAndLeavesTheStackOnFailure) {
  stack_push_integer(1);  // not an argument
  stack_push_number(2.5);
  stack_push_string("x"_cp, 0);
  close_level_with(2);
  EXPECT_EQ(0, args_take(0, 3, VT_ANY, VT_ANY, VT_ANY));
  EXPECT_EQ(3, ctrl.stack_top);
  EXPECT_EQ(0, args_take(0, 2, VT_INTEGER, VT_NUMBER));
  EXPECT_EQ(3, ctrl.stack_top);
  EXPECT_EQ("S:x", describe(stack_top_slot()));
  EXPECT_EQ(18211, err_catch([] { args_take(1, 2, VT_NUMBER, VT_NUMBER); }));
  EXPECT_EQ(3, ctrl.stack_top);
  EXPECT_EQ(18310, err_catch([] { args_take(1, 1, VT_ANY); }));
  EXPECT_EQ(1, args_take(1, 2, VT_INTEGER, VT_STRING));
  EXPECT_EQ(1, ctrl.stack_top);  // the arguments lie just above the top
  EXPECT_EQ(2, ctrl.argument_area[0].integer);
  EXPECT_EQ("x", utf(arg_string(ctrl.argument_area[1])));
  ctrl.stack_top = 3;
  stack_drop(3);
}

// Code read from a file may claim more arguments than there are values.
TEST_F(Stack, ArgsTakeNeverReachesBelowTheStack) {
  stack_push_integer(1);
  close_level_with(3);
  EXPECT_EQ(0, args_take(0, 3, VT_ANY, VT_ANY, VT_ANY));
  EXPECT_EQ(1, ctrl.stack_top);
  ctrl.count_valid = 0;
  EXPECT_EQ(18310, err_catch([] { args_take(1, 1, VT_ANY); }));  // no level was closed
  stack_drop(1);
}

}  // namespace
