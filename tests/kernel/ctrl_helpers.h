// Test helpers of the interpreter: postfix bytecode built item by item (without the compiler),
// formulas made into heap blocks, runs under a trap, and value slots described as short texts
// ("N:5", "I:1", "S:abc", "E" for ПУСТО, "R" for a released slot).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"
#include "platform/pf_num.h"

namespace ctrl_test {

inline std::string cp(const std::string& utf8) {
  std::string out;
  utf8_to_cp866(utf8.data(), utf8.size(), out);
  return out;
}
inline std::string utf(const uint8_t* s) { return cp866_to_utf8(s); }

struct Code {
  std::vector<uint8_t> b;
  std::vector<std::pair<size_t, std::string>> heap;  // offsets of 0xD7 items and their strings
  Code& operator+=(const Code& c) {
    for (auto& h : c.heap) heap.push_back({h.first + b.size(), h.second});
    b.insert(b.end(), c.b.begin(), c.b.end());
    return *this;
  }
};
inline Code operator+(Code a, const Code& c) { return a += c; }

inline Code Op(uint8_t op) { return Code{{op}, {}}; }
inline Code I(int16_t v) {
  Code c{{BC_INTEGER, 0, 0}, {}};
  bc_put_u16(&c.b[1], static_cast<uint16_t>(v));
  return c;
}
inline Code N(double v) {
  Code c{{BC_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0}, {}};
  bc_put_f64(&c.b[1], v);
  return c;
}
inline Code inline_item(uint8_t op, const std::string& utf8) {
  Code c{{op}, {}};
  std::string s = cp(utf8);
  c.b.insert(c.b.end(), s.begin(), s.end());
  c.b.push_back(0);
  return c;
}
inline Code S(const std::string& utf8) { return inline_item(BC_INLINE_STRING, utf8); }
inline Code Name(const std::string& utf8) { return inline_item(BC_NAME, utf8); }
inline Code Member(const std::string& utf8) { return inline_item(BC_MEMBER, utf8); }
inline Code H(const std::string& utf8) {
  Code c{{BC_HEAP_STRING, 0, 0, 0, 0}, {}};
  c.heap.push_back({0, cp(utf8)});
  return c;
}
inline Code K(const std::string& utf8) {
  std::string s = cp(utf8);
  int i = keyword_lookup(reinterpret_cast<const uint8_t*>(s.c_str()));
  EXPECT_GE(i, 0) << utf8;
  Code c{{BC_CONSTANT, 0, 0}, {}};
  bc_put_u16(&c.b[1], static_cast<uint16_t>(i));
  return c;
}
// The empty value (the constant ПУСТО is the integer 2, the type code).
inline Code Empty();
inline Code bin(const Code& a, const Code& b, uint8_t op) { return a + b + Op(op); }
// A unary operator follows its operand in postfix.
inline Code post(const Code& a, uint8_t op) { return a + Op(op); }

// opcode of a keyword.
inline uint8_t kw(const std::string& utf8) {
  std::string s = cp(utf8);
  int i = keyword_lookup(reinterpret_cast<const uint8_t*>(s.c_str()));
  EXPECT_GE(i, 0) << utf8;
  return i >= 0 ? keyword_table[i].opcode : 0;
}

// ( a , b ... ) op  -- an operation with its argument list.
inline Code call(uint8_t op, std::initializer_list<Code> args) {
  Code c = Op(BC_OPEN);
  if (args.size() == 0) c += Op(BC_EMPTY_ARGS);
  bool first = true;
  for (auto& a : args) {
    if (!first) c += Op(BC_COMMA);
    c += a;
    first = false;
  }
  return c + Op(BC_CLOSE) + Op(op);
}
inline Code call(const std::string& name, std::initializer_list<Code> args) {
  return call(kw(name), args);
}
inline Code Empty() { return call("Ничего", {}); }
// op ( BB d a BB d b ... )  -- a special form with lazily compiled arguments.
inline Code form(uint8_t op, std::initializer_list<Code> args) {
  Code c = Op(op) + Op(BC_OPEN);
  for (auto& a : args) {
    Code lazy{{BC_LAZY, 0, 0}, {}};
    bc_put_u16(&lazy.b[1], static_cast<uint16_t>(a.b.size() + 2));
    c += lazy;
    c += a;
  }
  if (args.size() == 0) c += Code{{BC_LAZY, 2, 0}, {}};
  return c + Op(BC_CLOSE);
}
inline Code form(const std::string& name, std::initializer_list<Code> args) {
  return form(kw(name), args);
}

// A formula object in the heap: 10, the code, 00; the heap strings attached.
inline uint8_t* make_formula(const Code& c) {
  auto f = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(c.b.size() + 2)));
  f[0] = VT_FORMULA;
  if (!c.b.empty()) std::memcpy(f + 1, c.b.data(), c.b.size());
  f[c.b.size() + 1] = BC_END;
  for (auto& h : c.heap)
    bc_item_set_heap_string(f + 1 + h.first,
                            util_str_dup(reinterpret_cast<const uint8_t*>(h.second.c_str())));
  return f;
}

inline std::string describe(const StackSlot& s) {
  char num[NUM_TEXT_MAX];
  switch (s.type) {
    case VT_ERROR: return "R";
    case VT_EMPTY: return "E";
    case VT_NUMBER: num_format15(s.value.number, num); return std::string("N:") + num;
    case VT_INTEGER: return "I:" + std::to_string(s.value.integer);
    case VT_STRING: return "S:" + utf(slot_string(s));
    case VT_TEXT: return "T";
    case VT_FRAME: return "F:" + utf(slot_frame(s)->name);
    default: return "type " + std::to_string(s.type);
  }
}

struct Outcome {
  ErrorCode error = 0;
  std::string value;  // the value the formula left, described
};
inline std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  return o << "{error " << r.error << ", " << r.value << "}";
}

// Runs f (freed afterwards) as a formula of its own: one value must be left, which is
// described and released; after an error the stack must be back where it was once the trap's
// state is restored, and the scope goes back to `scope` as the main loop does.
inline Outcome run_formula(uint8_t* f, FrameRecord* scope) {
  InterpState saved = interp_save();
  Outcome r;
  r.error = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  if (r.error == 0) {
    EXPECT_EQ(saved.stack_top + 1, ctrl.stack_top) << "one value left";
    EXPECT_EQ(saved.call_level, ctrl.call_level);
    if (ctrl.stack_top > saved.stack_top) r.value = describe(ctrl.value_stack[ctrl.stack_top]);
    stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
  } else {
    err_report(ERR_SILENT, saved);
    frame_set_scope(scope);
  }
  formula_free(f);
  return r;
}
inline Outcome run(const Code& c) { return run_formula(make_formula(c), frame_state.scope_frame); }
inline Outcome ok(const std::string& v) { return Outcome{0, v}; }
inline Outcome fails(ErrorCode e) { return Outcome{e, ""}; }
inline bool operator==(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.value == b.value;
}

// A table of formulas and what each gives.
struct Case {
  const char* what;
  Code code;
  Outcome want;
};
inline void check(std::initializer_list<Case> cases) {
  for (auto& c : cases) EXPECT_EQ(c.want, run(c.code)) << c.what;
}

// The handle table anew, its first page made at once (when `warm`) so that no heap balance
// sees it come; the frame and text states anew.
inline void frames_reset(bool warm = true) {
  bc_handles_reset();
  if (warm) {
    static uint8_t first;
    bc_handle_release(bc_handle_new(&first));
  }
  frame_state_reset();
  txt_state_reset();
}
// A root container made the current one and the scope, as start-up leaves them.
inline FrameRecord* make_root() {
  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = root;
  frame_state.current_container = root;
  frame_set_scope(root);
  return root;
}
inline FrameRecord* make_frame(FrameRecord* parent, uint8_t type, const std::string& name) {
  std::string n = cp(name);
  return frame_create(parent, type, reinterpret_cast<const uint8_t*>(n.c_str()), 0, 0, 0, 1, 10, 7);
}
// A number frame holding x (frames start empty; assignment is a frame operation).
inline FrameRecord* make_number_frame(FrameRecord* parent, const std::string& name, double x) {
  FrameRecord* f = make_frame(parent, VT_NUMBER, name);
  auto d = static_cast<double*>(mem_alloc(sizeof(double)));
  *d = x;
  f->type = VT_NUMBER;
  f->content.number = d;
  return f;
}
inline FrameRecord* make_string_frame(FrameRecord* parent, const std::string& name,
                                      const std::string& value) {
  FrameRecord* f = make_frame(parent, VT_STRING, name);
  f->content.string = util_str_dup(reinterpret_cast<const uint8_t*>(cp(value).c_str()));
  return f;
}

// A fresh heap, interpreter, frame tree and handle table for every case.
class Interp : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_mem_init(512 * 1024);
    mem_reset();
    mem_free(mem_alloc(2));  // the first heap segment exists from here on
    err_reset();
    err_hooks = ErrHooks{};
    ctrl_reset();
    ctrl_hooks = CtrlHooks{};
    frames_reset();
  }
  void TearDown() override {
    EXPECT_EQ(0, ctrl.stack_top) << "stack left balanced";
    EXPECT_EQ(1, ctrl.call_level);
    EXPECT_EQ(-1, err_state.trap_depth);
  }
  // Used heap bytes: a run that frees what it took leaves them unchanged.
  static uint32_t used_bytes() {
    MemStats m;
    mem_stats(&m);
    return m.used_bytes;
  }
};

}  // namespace ctrl_test
