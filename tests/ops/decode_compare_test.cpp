// The decoded executor against the item-by-item one. Generated formulas (control forms,
// operators, every operation that neither ends the program nor starts another, code broken
// on purpose, nearly full stacks and levels, every trace mode) run from the same state, once
// with the decoded loop and once item by item, and must leave the same: error code, the item
// the error report names, the interpreter's registers and stack, the frames, the table, the
// screen, the clock, the heap, the files. VOR_COMPARE_CASES sets how many (3,000 by default,
// which the suite runs in seconds; 25,000 for a full comparison), VOR_COMPARE_FIRST the first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "../kernel/comp_helpers.h"
#include "../kernel/disp_fixture.h"
#include "format_ops_fixture.h"
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/kb_mac.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_decode.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "ops/vo_pic.h"
#include "ops/vo_tbl.h"
#include "platform/pf_clock.h"
#include "platform/pf_exit.h"
#include "platform/pf_signal.h"

namespace {
using namespace comp_test;

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(static_cast<int>(N))];
  }
  template <class T>
  T pick(std::initializer_list<T> a) {
    return a.begin()[below(static_cast<int>(a.size()))];
  }
};

// Operations a generated formula may not call: they end the program, start another, or run
// the main loop, whose keys could outlast the script.
bool excluded(uint8_t op) {
  return op == OP_KONETS || op == OP_VYZVAT || op == OP_ISPOLNIT;
}

// Operations that wait for keys until an answer comes: inside a loop they would use the key
// script up, since a Ctrl-Break that comes during a key wait is dropped.
bool waits_for_keys(uint8_t op) {
  static const uint8_t ops[] = {OP_KLAVISHA,  OP_ZAPROS_STR, OP_ZAPROS_TEKST, OP_ZAPROS_CHIS,
                                OP_VOYTI,     OP_UKAZAT,     OP_UST_RAMKU,    OP_MYSH,
                                OP_ZAPISAT,   OP_SCHITAT,    OP_SOOBSHCHIT};
  for (uint8_t o : ops)
    if (o == op) return true;
  return false;
}

// The operations of this build (the layers' handlers registered), but the special forms,
// which the grammar writes itself; in_loop: those that may stand in a loop.
std::vector<std::string> operation_names(bool in_loop) {
  std::vector<std::string> names;
  for (int i = 0; i < KEYWORD_COUNT; i++) {
    const KeywordEntry& e = keyword_table[i];
    if (e.opcode == 0 || e.opcode == BC_CALL || excluded(e.opcode) || e.second ||
        operation_table[e.opcode] == exec_not_built || (in_loop && waits_for_keys(e.opcode)))
      continue;
    names.push_back(cp866_to_utf8(e.name));
  }
  return names;
}

// Formula text from a small grammar: bounded loops over Блок locals, the other forms, the
// operators, names, cells and calls of any operation with few arguments.
struct Gen {
  Rng& r;
  const std::vector<std::string>& ops;
  const std::vector<std::string>& loop_ops;
  int locals = 0;  // of the innermost Блок being written
  // Inside a loop no Ловушка is written, which would catch the Ctrl-Break that ends the loop,
  // and no operation that waits for keys.
  int loop_depth = 0;

  std::string atom() {
    static const char* const atoms[] = {
        "0",    "1",     "2",       "7",        "32767",  "32768",   "-5",     "2.5",
        "1e308", "0.1",  "'абв'",   "'12'",     "\"x y\"", "''",     "ПУСТО",  "ИСТИНА",
        "ЛОЖЬ", "ЧИСЛО", "Ч",       "С",        "Т",      "Таб",     "Ф",      "К",
        "К.Д",  "Нет",   "А1",      "Б2",       "А1:Б2",  "В3",      "Ничего()", "ЧисАрг()",
        "Арг(1)", "ТекРамка()", "'Ч'", "Пер(1)", "Пер(2)", "Пер(0)",  "Пер(9)", "'абвгд'"};
    return r.pick(atoms);
  }
  std::string local() { return std::to_string(1 + r.below(locals > 0 ? locals + 1 : 3)); }
  std::string expr(int depth) {
    if (depth <= 0) return atom();
    static const char* const binops[] = {"+", "-", "*", "/", "^", "=", "#", "<", "<=",
                                         ">", ">=", "&", "|", "&&", ";"};
    switch (r.below(16)) {
      case 0: case 1: return atom();
      case 2: return expr(depth - 1) + " " + r.pick(binops) + " " + expr(depth - 1);
      case 3: return "Пер(" + local() + ") " + r.pick(binops) + " " + expr(depth - 1);
      case 4: return std::string(r.pick({"-", "+", "~"})) + expr(depth - 1);
      case 5: return "(" + expr(depth - 1) + ")";
      case 6: {
        const std::vector<std::string>& names = loop_depth ? loop_ops : ops;
        std::string s = names[r.below(static_cast<int>(names.size()))] + "(";
        int n = r.below(4);
        for (int i = 0; i < n; i++) s += (i ? ", " : "") + expr(depth - 2);
        return s + ")";
      }
      case 7: return "Если(" + expr(depth - 1) + ", " + expr(depth - 1) +
                     (r.chance(60) ? ", " + expr(depth - 1) : "") + ")";
      case 8: return "Выбор(" + expr(depth - 1) + ", " + expr(depth - 1) + ", " + expr(depth - 1) + ")";
      case 9: return loop(depth);
      case 10: return block(depth);
      case 11: return loop_depth ? expr(depth - 1) : "Ловушка(" + expr(depth - 1) + ")";
      case 12: return "Врамке(" + std::string(r.pick({"К", "Т", "'К'", "1"})) + ", " + expr(depth - 1) + ")";
      case 13: return "Присв(" + (r.chance(70) ? local() : std::string(r.pick({"Ч", "С", "А1", "Б2"}))) + ", " +
                      expr(depth - 1) + ")";
      case 14: return "Ошибка(" + std::string(r.pick({"1", "2118", "18415", "0", "'x'"})) + ")";
      default: return expr(depth - 1) + "; " + expr(depth - 1);
    }
  }
  // A loop that ends: a local counts up to a bound, with a body and perhaps a second condition.
  std::string loop(int depth) {
    loop_depth++;
    std::string s = loop_text(depth);
    loop_depth--;
    return s;
  }
  std::string loop_text(int depth) {
    if (locals == 0 || r.chance(15)) {
      // Any condition: an endless one is stopped by the script's Ctrl-Break.
      return "Повтор(" + expr(depth - 1) + (r.chance(70) ? ", " + expr(depth - 1) : "") +
             (r.chance(20) ? ", " + expr(depth - 1) : "") + ")";
    }
    std::string k = local();
    std::string cond = "Пер(" + k + ") " + std::string(r.pick({"<", "<=", "#", "<"})) + " " +
                       std::to_string(r.below(30)) + (r.chance(20) ? ".5" : "");
    std::string step = "Присв(" + k + ", Пер(" + k + ") + " + std::string(r.pick({"1", "1", "2", "0.5"})) + ")";
    std::string body = r.chance(50) ? step : expr(depth - 1) + "; " + step;
    if (r.chance(30)) body = step + "; " + expr(depth - 1);
    // What the loop did shows in its counter afterwards.
    return "Повтор(" + cond + ", " + body + (r.chance(15) ? ", " + expr(depth - 1) : "") + ")" +
           (r.chance(60) ? "; Пер(" + k + ")" : "");
  }
  std::string block(int depth) {
    int saved = locals;
    int n = r.chance(10) ? r.pick({0, 255, 256}) : 1 + r.below(4);
    locals = n > 0 && n < 256 ? n : 0;
    std::string s = "Блок(" + std::to_string(n) + ", ";
    if (r.chance(70)) s += "Присв(1, " + std::string(r.pick({"0", "ПУСТО", "'а'", "1.5"})) + "); ";
    s += expr(depth - 1) + ")";
    locals = saved;
    return s;
  }
};

// A compiled formula as bytes (10, code, 00); empty when the text does not compile. Long
// text goes on several lines, broken after commas and semicolons outside quotes.
std::vector<uint8_t> compile_text(const std::string& text) {
  Lines lines(1);
  char quote = 0;
  size_t bytes = 0;  // of the line in CP866
  for (size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    lines.back() += ch;
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) bytes++;
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    } else if ((ch == ',' || ch == ';') && bytes > 120) {
      lines.emplace_back();
      bytes = 0;
    }
  }
  uint8_t* f = nullptr;
  if (err_catch([&] { f = compile_lines(lines); }) || !f) return {};
  std::vector<uint8_t> v(f, f + mem_block_size(f));
  formula_free(f);
  return v;
}

// Damage of stored code: bytes changed, distances moved, items cut off or put in. No byte
// becomes an operation that ends the program or waits for keys: a loop of damaged code could
// run it until the key script is used up.
void damage(std::vector<uint8_t>& code, Rng& r) {
  static const uint8_t items[] = {BC_OPEN,  BC_CLOSE, BC_COMMA, BC_LAZY, BC_END,
                                  BC_SEQ,   BC_ADD,   BC_LT,    OP_PER,  OP_POVTOR,
                                  OP_BLOK,  OP_PRISV, BC_EMPTY_ARGS, BC_INTEGER, 0xE5};
  int n = 1 + r.below(3);
  for (int i = 0; i < n && code.size() > 2; i++) {
    size_t at = 1 + static_cast<size_t>(r.below(static_cast<int>(code.size()) - 1));
    switch (r.below(4)) {
      case 0: {
        auto b = static_cast<uint8_t>(r.next());
        code[at] = excluded(b) || waits_for_keys(b) || b == OP_MENYU ? uint8_t{BC_COMMA} : b;
        break;
      }
      case 1: code[at] = r.pick(items); break;
      case 2: code.resize(at); break;
      default: code.insert(code.begin() + static_cast<long>(at), r.pick(items)); break;
    }
  }
}

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%02X ", c);
    s += t;
  }
  return s;
}

// One case: the code and the state it runs from.
struct Case {
  std::vector<uint8_t> code;
  int pushed;      // values on the stack below the formula
  int level;       // argument level before the run (1 normally)
  int trace;       // 0, 1, 2 with the trace frame, 3: 2 on the message lines
  std::string text;
};

class DecodeCompare : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  TableHeader* table = nullptr;
  std::string dir;

  // Everything the formulas reach, anew: the heap, the interpreter, the frames (Ч number,
  // С string, Т text, Таб table, Ф a function, К a container with Д), the screen, the keys,
  // the clock, the database engine and a folder of their own for drive C:.
  void fresh() {
    ScrTest::TearDown();
    DispTest::SetUp();
    pf_mem_init(320 * 1024);
    mem_reset();
    mem_free(mem_alloc(2));
    err_reset();
    ctrl_reset();
    ctrl_hooks = CtrlHooks{};
    frames_reset(false);
    format_test::format_ops_fresh();
    format_state_reset();
    tbl_view_reset();
    pic_reset();
    db_engine_reset();
    db_set_reset();
    frame_draw_init();
    disp_init();
    db_engine_init();
    db_set_init();
    vo_format_init();
    vo_frm_init();
    vo_tbl_init();
    vo_disk_init();
    pic_init();
    vo_pic_init();
    // A Ctrl-Break before every key, so that an endless loop that reads no key is stopped
    // too: 100 console checks release a break that comes next in the script.
    std::string keys;
    for (int i = 0; i < 40; i++) keys += "{#BREAK}{ESC}{#BREAK} {#BREAK}{ENTER}";
    use_key_script(keys.c_str());
    root = make_root();
    root->content.child = make_number_frame(root, "Ч", 2.5);
    root->content.child = make_string_frame(root, "С", "абв");
    FrameRecord* t = root->content.child = make_frame(root, VT_TEXT, "Т");
    for (const char* l : {"один", "два"}) {
      txt_insert_line(t->content.text, 0, reinterpret_cast<const uint8_t*>(cp(l).c_str()));
      txt_next(t->content.text);
    }
    FrameRecord* tab = root->content.child = make_frame(root, VT_RANGE, "Таб");
    table = tab->content.table;
    tbl_ensure_cell(table, 2, 2);
    TableCell* a1 = tbl_cell_at(table, 0, 0);
    a1->value.number = 4;
    tbl_cell_set_kind(*a1, VT_NUMBER);
    TableCell* b2 = tbl_cell_at(table, 1, 1);
    b2->formula = compile_lines({"А1 * 2"}, 1, 1);
    FrameRecord* fn = root->content.child = make_frame(root, VT_FORMULA, "Ф");
    txt_free(fn->content.text);
    fn->content.formula = compile_lines({"Если(ЧисАрг() > 0, Арг(1) + 1, 5)"});
    FrameRecord* box = root->content.child = make_frame(root, VT_FRAME, "К");
    make_number_frame(box, "Д", 7);
    frame_set_scope(root);
  }

  std::string slot_text(const StackSlot& s) {
    char b[64];
    std::string out = std::to_string(s.type) + "/" + std::to_string(s.owns) + ":";
    switch (s.type) {
      case VT_NUMBER: std::snprintf(b, sizeof b, "%a", s.value.number); return out + b;
      case VT_INTEGER: return out + std::to_string(s.value.integer);
      case VT_STRING: return out + (s.value.pointer ? utf(slot_string(s)) : "null");
      case VT_PICTURE: case VT_TEXT: {
        TextObject* t = slot_text_of(s);
        return out + (t && t->line_at ? utf(txt_line_text(t->line_at)) : "") + "#" +
               std::to_string(t ? t->line_count : -1);
      }
      case VT_FRAME:
        return out + (frame_is_live(slot_frame(s)) ? utf(slot_frame(s)->name) : "dead");
      case VT_RANGE: {
        const CellRange& c = s.value.range;
        return out + (c.table == table ? "tab" : "other") + std::to_string(c.row1) + "," +
               std::to_string(c.col1) + "," + std::to_string(c.row2) + "," + std::to_string(c.col2);
      }
      default: return out;
    }
  }
  static TextObject* slot_text_of(const StackSlot& s) { return static_cast<TextObject*>(s.value.pointer); }

  void frames_text(FrameRecord* f, std::string& out, int depth) {
    if (!f || depth > 8) return;
    out += utf(f->name) + ":" + std::to_string(f->type) + ":" + std::to_string(f->flags) + ":";
    if (f->type == VT_NUMBER && f->content.number) out += std::to_string(*f->content.number);
    if (f->type == VT_STRING && f->content.string) out += utf(f->content.string);
    if ((f->type == VT_TEXT || f->type == VT_PICTURE) && f->content.text) {
      // Every line: the trace frame's lines name each call and its value.
      TextObject* t = f->content.text;
      out += std::to_string(t->line_count) + "@" + std::to_string(t->cursor_line) + "[";
      TextLine* l = t->line_at;
      while (l && l->prev) l = l->prev;
      if (!l) l = t->line_before;
      while (l && l->prev) l = l->prev;
      for (; l; l = l->next) out += utf(txt_line_text(l)) + "|";
      out += "]";
    }
    out += " ";
    if (frame_is_container(f->type))
      for (FrameRecord* c = frame_first_child(f); c; c = c->next) frames_text(c, out, depth + 1);
  }

  // Everything the run could have changed, as text.
  std::string outcome(ErrorCode e, const std::vector<uint8_t>& code, const uint8_t* f,
                      const InterpState& saved) {
    std::string s = "error " + std::to_string(e) + "\n";
    const ExecPos& p = ctrl.pos;
    if (e) {
      s += "ip " + (p.begin == f ? std::to_string(p.ip - p.begin) : std::string(p.begin ? "other" : "none")) + "\n";
      uint8_t hint[320];
      err_report_hint(e, saved, hint, sizeof hint);
      s += "hint " + utf(hint) + "\n";
    }
    s += "regs " + std::to_string(ctrl.stack_top) + " " + std::to_string(ctrl.call_level) + " " +
         std::to_string(ctrl.lazy_level) + " " + std::to_string(ctrl.count_valid) + " " +
         std::to_string(ctrl.block_locals_base) + " " + std::to_string(ctrl.block_locals_count) +
         " " + std::to_string(ctrl.run_flag) + " " + std::to_string(ctrl.function_call_base) + " " +
         std::to_string(ctrl.function_argument_count) + " " + std::to_string(ctrl.trace_mode) + " " +
         std::to_string(ctrl.trace_frame != nullptr) + " " + std::to_string(ctrl.cell_base_row) +
         " " + std::to_string(pf_break_pending()) + "\n";
    s += "levels";
    for (int i = 0; i <= ctrl.call_level && i <= CALL_LEVEL_MAX; i++)
      s += " " + std::to_string(ctrl.arg_count[i]);
    s += "\nstack";
    for (int i = 1; i <= ctrl.stack_top && i < STACK_SLOTS; i++) s += " " + slot_text(ctrl.value_stack[i]);
    s += "\nframes ";
    frames_text(root, s, 0);
    s += "\ntable";
    for (int16_t row = 0; row < table->rows; row++)
      for (int16_t col = 0; col < table->cols; col++) {
        const TableCell* c = tbl_cell_at(table, row, col);
        if (!c) continue;
        s += " " + std::to_string(tbl_cell_kind(*c));
        if (tbl_cell_kind(*c) == VT_NUMBER) s += "=" + std::to_string(c->value.number);
      }
    s += "\nscreen\n";
    for (int row = 0; row < 25; row++) s += row_text(row) + "\n";
    PfDateTime now;
    pf_clock_now(&now);
    s += "clock " + std::to_string(now.minute) + ":" + std::to_string(now.second) + "." +
         std::to_string(now.hundredths) + "\n";
    MemStats m;
    mem_stats(&m);
    s += "heap " + std::to_string(m.used_blocks) + " " + std::to_string(m.used_bytes) + " " +
         std::to_string(m.free_blocks) + " " + std::to_string(m.free_bytes) + "\n";
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(root_dir(), ec))
      s += "file " + entry.path().filename().string() + " " +
           std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + "\n";
    (void)code;
    return s;
  }
  const std::string& root_dir() { return ScrTest::root; }

  std::string run(const Case& c, bool decoded) {
    fresh();
    exec_decode.enabled = decoded;
    exec_decode.short_too = true;
    auto* f = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(std::max<size_t>(c.code.size(), 2))));
    std::copy(c.code.begin(), c.code.end(), f);
    uint32_t size = mem_block_size(f);
    for (uint32_t i = static_cast<uint32_t>(c.code.size()); i < size; i++) f[i] = 0;
    ErrorCode e = err_catch([&] {
      for (int i = 0; i < c.pushed; i++) {
        if (i % 3 == 0) stack_push_number(i * 0.5);
        else if (i % 3 == 1) stack_push_integer(static_cast<int16_t>(i));
        else stack_push_empty();
      }
      for (int i = 1; i < c.level; i++) exec_open_level();
      if (c.trace == 1) ctrl.trace_mode = 1;
      if (c.trace == 2) {
        ctrl.trace_mode = 2;
        ctrl.trace_frame = frame_find(reinterpret_cast<const uint8_t*>(cp("Т").c_str()));
      }
      if (c.trace == 3) ctrl.trace_mode = 2;
    });
    if (e) return "setup " + std::to_string(e);
    InterpState saved = interp_save();
    e = err_catch([&] {
      exec_set_formula(f);
      exec_formula();
    });
    std::string out = outcome(e, c.code, f, saved);
    exec_decode.enabled = true;
    exec_decode.short_too = false;
    return out;
  }
};

// A case that runs away (a loop that no Ctrl-Break can stop) is reported, not waited for.
int running_case = -1;
int report_fd = 2;  // the standard error of the test; the cases' own ("not built") is dropped
extern "C" void on_alarm(int) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "case %d does not end\n", running_case);
  if (::write(report_fd, line, static_cast<size_t>(n)) < 0) {
  }
  _exit(3);
}

int case_count() {
  const char* n = std::getenv("VOR_COMPARE_CASES");
  if (n) return std::atoi(n);
#if defined(__SANITIZE_ADDRESS__)
  return 400;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 400;
#endif
#endif
  return 3000;
}

TEST_F(DecodeCompare, DecodedRunsEndAsItemByItemRunsEnd) {
  fresh();
  std::vector<std::string> ops = operation_names(false), loop_ops = operation_names(true);
  signal(SIGALRM, on_alarm);
  // A case that ends the program (a key script used up) says which it was.
  pf_exit_on_close([] {
    char line[64];
    int n = std::snprintf(line, sizeof line, "case %d ends the program\n", running_case);
    if (::write(report_fd, line, static_cast<size_t>(n)) < 0) {
    }
  });
  report_fd = dup(2);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  int cases = case_count();
  int compiled = 0, damaged = 0, failed = 0, loops = 0;
  const char* first = std::getenv("VOR_COMPARE_FIRST");  // to look at one case
  for (int i = first ? std::atoi(first) : 0; i < cases; i++) {
    Rng r{static_cast<uint64_t>(i) * 7919 + 17};
    Gen g{r, ops, loop_ops};
    Case c{};
    c.level = 1;
    c.text = r.chance(50) ? g.loop(4) : g.expr(3 + r.below(3));
    if (r.chance(40)) {
      g.locals = 2;
      c.text = "Блок(2, Присв(1, 0); Присв(2, 1); " + c.text + ")";
    } else if (r.chance(50)) {
      // The locals' values, whatever the code leaves, are the result.
      g.locals = 2;
      std::string inner = r.chance(50) ? g.loop(4) : g.expr(3);
      c.text = "Блок(2, Присв(1, 0); Присв(2, 1); " + inner + "; Пер(1) * 1000 + Пер(2))";
    }
    fresh();
    c.code = compile_text(c.text);
    if (c.code.empty()) {
      c.code = {VT_FORMULA};
      for (int k = 0; k < 12; k++) c.code.push_back(static_cast<uint8_t>(r.next()));
    } else {
      compiled++;
    }
    if (r.chance(25)) {
      damage(c.code, r);
      damaged++;
    }
    if (r.chance(15)) c.pushed = r.chance(50) ? 1 + r.below(10) : 136 + r.below(10);
    if (r.chance(8)) c.level = 150 + r.below(9);
    int t = r.below(100);
    c.trace = t < 70 ? 0 : t < 80 ? 1 : t < 92 ? 2 : 3;
    loops += c.text.find("Повтор") != std::string::npos;
    running_case = i;
    if (first) {
      std::string line = "case " + std::to_string(i) + ": " + c.text + "\ncode " + hex(c.code) + "\n";
      if (::write(report_fd, line.data(), line.size()) < 0) {
      }
    }
    alarm(20);
    std::string plain = run(c, false);
    std::string decoded = run(c, true);
    alarm(0);
    if (plain != decoded) {
      failed++;
      if (failed <= 5)
        ADD_FAILURE() << "case " << i << ": " << c.text << "\ncode " << hex(c.code) << "\npushed "
                      << c.pushed << " level " << c.level << " trace " << c.trace
                      << "\n--- item by item:\n" << plain << "--- decoded:\n" << decoded;
    }
  }
  if (null >= 0) {
    dup2(report_fd, 2);
    close(null);
  }
  close(report_fd);
  EXPECT_EQ(0, failed);
  // The cases must reach what they are meant to: code that compiled, damaged code, loops.
  EXPECT_GT(compiled, cases / 3);
  EXPECT_GT(damaged, cases / 10);
  EXPECT_GT(loops, cases / 3);
}

}  // namespace
