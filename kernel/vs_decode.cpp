// The decoded executor: the decoder of formula objects, the cache that keeps their decoded
// forms beside them (outside the system's heap, so that no figure of the heap changes), and the
// loop that runs them. exec_formula finds a formula's decoded form at every run, exec_items
// runs it, formula_free forgets it.
//
// A decoded formula, one block of the C++ heap:
//   DecodedFormula  the formula's address, size and table epoch, holds, hash chain
//   XItem[count]    one per item of the code in its order, layout items left out; the last
//                   stands at the end of the block (the item-by-item loop fails there)
//   uint16_t[size + 1]  by offset in the formula: the item that starts there, or the next one
//                   after layout; NO_ITEM inside an item's operand
//   uint8_t[size]   the formula's bytes, which every run compares with the formula's own
#include "kernel/vs_decode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/vs_keyword.h"
#include "kernel/vs_oper.h"
#include "kernel/vs_optab.h"

ExecDecodeSettings exec_decode{true, false};

namespace {

// What a decoded item runs. A kind that takes several items in one step stands at the first of
// them; when its conditions do not hold, the first item's own kind (base) runs instead.
enum XKind : uint8_t {
  X_TABLE,       // the item's handler from the OperationTable
  X_PLAIN,       // the item-by-item loop from this item on (it does not fit in its formula)
  X_END,         // 00
  X_OPEN,        // (
  X_CLOSE,       // )
  X_COMMA,       // ,
  X_LAZY,        // 0xBB: ends the running lazy argument
  X_PUSH,        // a constant of the code: number, integer, named constant, inline string
  X_EMPTY_ARGS,  // () no arguments
  X_SEQ,         // ; drops the value before it
  X_ARITH,       // + - * / of two numeric values
  X_COMPARE,     // = # < <= > >= of two numeric values
  X_REPEAT,      // Повтор, its arguments run in this loop
  X_BLOCK,       // Блок, its arguments run in this loop
  X_ASSIGN,      // Присв to a local of Блок
  X_LOCAL,       // ( k ) Пер: four items
  X_ARITH_K,     // a numeric constant and the arithmetic operator after it
  X_COMPARE_K,   // a numeric constant and the comparison after it
  X_OPEN_PUSH,   // ( and a constant
  X_LOCAL_ARITH_K,    // ( k ) Пер, a numeric constant, an arithmetic operator: six items
  X_LOCAL_COMPARE_K,  // ( k ) Пер, a numeric constant, a comparison
  X_ASSIGN_END,  // , ) Присв: the end of an assignment to a local
  X_ASSIGN_LOCAL_ARITH,  // Присв(k, Пер(j) op c): eleven items
  X_REPEAT_TEST,  // Пер(k) cmp c ending Повтор's condition: seven items with the 0xBB after
  X_COMMA_CLOSE,  // , )
  X_KINDS
};

struct XItem {
  uint8_t kind;
  uint8_t base;   // the item's own kind
  uint8_t op;     // its opcode byte
  uint8_t vtype;  // X_PUSH: the constant's type; X_COMPARE: compare_operator_code
  uint16_t at;    // offset of the item in the formula
  uint16_t next;  // offset of what follows it
  SlotValue v;    // X_PUSH: the constant, as the item pushes it; X_LOCAL: k
};

constexpr uint16_t NO_ITEM = 0xFFFF;
// Nested Повтор and Блок that one run of the loop takes itself; deeper ones run their handlers.
constexpr int FORM_DEPTH = 32;
// Decoded formulas that no run holds are all forgotten once they take more than this.
constexpr size_t CACHE_BYTES_MAX = 64u << 20;


}  // namespace

struct DecodedFormula {
  const uint8_t* formula;
  uint32_t size;
  uint32_t epoch;  // of the OperationTable it was decoded for
  int32_t holds;
  bool forgotten;  // out of the cache; freed when the last run lets it go
  DecodedFormula* next;
  size_t bytes;
  uint32_t count;
  XItem* items;
  uint16_t* index;
  uint8_t* code;
};

namespace {

struct DecodeCache {
  DecodedFormula** buckets;
  uint32_t mask;  // bucket count - 1
  uint32_t entries;
  size_t bytes;
  uint32_t epoch;
};
DecodeCache cache{};

uint32_t bucket_of(const uint8_t* f) {
  auto a = reinterpret_cast<uintptr_t>(f);
  return static_cast<uint32_t>(((a >> 4) * 0x9E3779B97F4A7C15ull) >> 40) & cache.mask;
}

void destroy(DecodedFormula* d) { std::free(d); }

void unlink(DecodedFormula* d) {
  for (DecodedFormula** p = &cache.buckets[bucket_of(d->formula)]; *p; p = &(*p)->next)
    if (*p == d) {
      *p = d->next;
      cache.entries--;
      cache.bytes -= d->bytes;
      return;
    }
}

// Out of the cache, and freed unless a run holds it.
void drop(DecodedFormula* d) {
  unlink(d);
  if (d->holds > 0) d->forgotten = true;
  else destroy(d);
}

void drop_unheld() {
  for (uint32_t b = 0; cache.buckets && b <= cache.mask; b++) {
    DecodedFormula** p = &cache.buckets[b];
    while (*p) {
      DecodedFormula* d = *p;
      if (d->holds > 0) {
        p = &d->next;
        continue;
      }
      *p = d->next;
      cache.entries--;
      cache.bytes -= d->bytes;
      destroy(d);
    }
  }
}

bool grow_buckets() {
  uint32_t n = cache.buckets ? (cache.mask + 1) * 2 : 256;
  auto* fresh = static_cast<DecodedFormula**>(std::calloc(n, sizeof(DecodedFormula*)));
  if (!fresh) return cache.buckets != nullptr;
  DecodedFormula** old = cache.buckets;
  uint32_t old_n = old ? cache.mask + 1 : 0;
  cache.buckets = fresh;
  cache.mask = n - 1;
  for (uint32_t b = 0; b < old_n; b++)
    for (DecodedFormula* d = old[b]; d;) {
      DecodedFormula* next = d->next;
      DecodedFormula** slot = &fresh[bucket_of(d->formula)];
      d->next = *slot;
      *slot = d;
      d = next;
    }
  std::free(old);
  return true;
}

bool is_layout(uint8_t op) {
  return op == BC_BLANK_AFTER || op == BC_BLANK_BEFORE || op == BC_BREAK_AFTER ||
         op == BC_BREAK_BEFORE;
}

bool numeric_constant(const XItem& x) {
  return x.kind == X_PUSH && (x.vtype == VT_NUMBER || x.vtype == VT_INTEGER);
}

// The kind of one item: the loop runs it itself where the table holds the kernel's handler
// for it (the structural items and the code's numbers the item-by-item loop always runs
// itself), else through the table.
void decode_item(XItem& x, const uint8_t* p) {
  const auto& t = operation_table;
  x.kind = X_TABLE;
  x.v = SlotValue{};
  switch (x.op) {
    case BC_END: x.kind = X_END; break;
    case BC_OPEN: x.kind = X_OPEN; break;
    case BC_CLOSE: x.kind = X_CLOSE; break;
    case BC_COMMA: x.kind = X_COMMA; break;
    case BC_LAZY: x.kind = X_LAZY; break;
    case BC_NUMBER:
      x.kind = X_PUSH;
      x.vtype = VT_NUMBER;
      x.v.number = bc_get_f64(p + 1);
      break;
    case BC_INTEGER:
      x.kind = X_PUSH;
      x.vtype = VT_INTEGER;
      x.v.integer = bc_get_i16(p + 1);
      break;
    case BC_CONSTANT: {
      uint16_t index = bc_get_u16(p + 1);
      if (t[BC_CONSTANT] == opc_constant && index < KEYWORD_COUNT) {
        x.kind = X_PUSH;
        x.vtype = VT_INTEGER;
        x.v.integer = keyword_table[index].second;
      }
      break;
    }
    case BC_INLINE_STRING:
      if (t[BC_INLINE_STRING] == opc_inline_string) {
        x.kind = X_PUSH;
        x.vtype = VT_STRING;
        x.v.pointer = const_cast<uint8_t*>(p + 1);
      }
      break;
    case BC_EMPTY_ARGS:
      if (t[BC_EMPTY_ARGS] == opc_empty_args) x.kind = X_EMPTY_ARGS;
      break;
    case BC_SEQ:
      if (t[BC_SEQ] == opc_sequence) x.kind = X_SEQ;
      break;
    case BC_ADD: if (t[BC_ADD] == opc_add) x.kind = X_ARITH; break;
    case BC_SUB: if (t[BC_SUB] == opc_sub) x.kind = X_ARITH; break;
    case BC_MUL: if (t[BC_MUL] == opc_mul) x.kind = X_ARITH; break;
    case BC_DIV: if (t[BC_DIV] == opc_div) x.kind = X_ARITH; break;
    case BC_EQ: if (t[BC_EQ] == opc_eq) x.kind = X_COMPARE; break;
    case BC_NE: if (t[BC_NE] == opc_ne) x.kind = X_COMPARE; break;
    case BC_LT: if (t[BC_LT] == opc_lt) x.kind = X_COMPARE; break;
    case BC_LE: if (t[BC_LE] == opc_le) x.kind = X_COMPARE; break;
    case BC_GT: if (t[BC_GT] == opc_gt) x.kind = X_COMPARE; break;
    case BC_GE: if (t[BC_GE] == opc_ge) x.kind = X_COMPARE; break;
    case OP_POVTOR: if (t[OP_POVTOR] == opc_repeat) x.kind = X_REPEAT; break;
    case OP_BLOK: if (t[OP_BLOK] == opc_block) x.kind = X_BLOCK; break;
    // Whether Присв is the operations' own is asked at each run (ctrl_hooks).
    case OP_PRISV: x.kind = X_ASSIGN; break;
    default: break;
  }
  if (x.kind == X_COMPARE) x.vtype = compare_operator_code(x.op);
  x.base = x.kind;
}

// Several items in one step, where their own kinds follow each other.
void decode_fuse(XItem* items, uint32_t count) {
  auto base = [&](uint32_t i) { return i < count ? items[i].base : uint8_t{X_PLAIN}; };
  auto numeric = [&](uint32_t i) { return i < count && numeric_constant(items[i]); };
  // "( k ) Пер" at i.
  auto local_read = [&](uint32_t i) {
    return i + 3 < count && items[i].base == X_OPEN && items[i + 1].op == BC_INTEGER &&
           items[i + 2].op == BC_CLOSE && items[i + 3].op == OP_PER &&
           operation_table[OP_PER] == opc_local;
  };
  for (uint32_t i = 0; i < count; i++) {
    XItem& x = items[i];
    if (x.base == X_OPEN && i + 1 < count && items[i + 1].op == BC_INTEGER && local_read(i + 2) &&
        numeric(i + 6) && base(i + 7) == X_ARITH && base(i + 8) == X_COMMA &&
        base(i + 9) == X_CLOSE && base(i + 10) == X_ASSIGN) {
      x.v.integer = items[i + 1].v.integer;
      x.kind = X_ASSIGN_LOCAL_ARITH;
    } else if (local_read(i)) {
      x.v.integer = items[i + 1].v.integer;
      x.kind = X_LOCAL;
      if (numeric(i + 4) && base(i + 5) == X_ARITH) x.kind = X_LOCAL_ARITH_K;
      if (numeric(i + 4) && base(i + 5) == X_COMPARE) x.kind = X_LOCAL_COMPARE_K;
      if (numeric(i + 4) && base(i + 5) == X_COMPARE && base(i + 6) == X_LAZY)
        x.kind = X_REPEAT_TEST;
    } else if (x.base == X_OPEN && base(i + 1) == X_PUSH) {
      x.kind = X_OPEN_PUSH;
    } else if (numeric(i) && base(i + 1) == X_ARITH) {
      x.kind = X_ARITH_K;
    } else if (numeric(i) && base(i + 1) == X_COMPARE) {
      x.kind = X_COMPARE_K;
    } else if (x.base == X_COMMA && base(i + 1) == X_CLOSE && base(i + 2) == X_ASSIGN) {
      x.kind = X_ASSIGN_END;
    } else if (x.base == X_COMMA && base(i + 1) == X_CLOSE) {
      x.kind = X_COMMA_CLOSE;
    }
  }
}

DecodedFormula* decode(const uint8_t* f, uint32_t size) {
  const uint8_t* end = f + size;
  uint32_t count = 1;  // the item at the end of the block
  for (uint32_t off = 1; off < size;) {
    size_t n = bc_item_length(f + off, end);
    if (n == 0) break;
    if (!is_layout(f[off])) count++;
    off += static_cast<uint32_t>(n);
  }
  count++;  // an item that does not fit, which stops the decoding
  size_t items_bytes = count * sizeof(XItem);
  size_t index_bytes = (size + 1) * sizeof(uint16_t);
  size_t total = sizeof(DecodedFormula) + items_bytes + index_bytes + size;
  void* block = std::malloc(total);
  if (!block) return nullptr;
  auto* d = new (block) DecodedFormula{};
  d->formula = f;
  d->size = size;
  d->epoch = cache.epoch;
  d->bytes = total;
  d->items = reinterpret_cast<XItem*>(d + 1);
  d->index = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(d->items) + items_bytes);
  d->code = reinterpret_cast<uint8_t*>(d->index) + index_bytes;
  std::memcpy(d->code, f, size);
  for (uint32_t i = 0; i <= size; i++) d->index[i] = NO_ITEM;

  // A layout item changes nothing: from it the loop goes on with the item after it, which is
  // the k-th decoded item at that point.
  uint32_t k = 0;
  uint32_t off = 1;
  for (; off < size;) {
    size_t n = bc_item_length(f + off, end);
    if (n == 0) break;
    uint8_t op = f[off];
    d->index[off] = static_cast<uint16_t>(k);
    if (is_layout(op)) {
      off += static_cast<uint32_t>(n);
      continue;
    }
    XItem& x = d->items[k];
    x.op = op;
    x.vtype = 0;
    x.at = static_cast<uint16_t>(off);
    x.next = static_cast<uint16_t>(off + n);
    decode_item(x, f + off);
    k++;
    off += static_cast<uint32_t>(n);
  }
  // Where the items end (the block's end, or an item that does not fit): the item-by-item loop
  // takes over, and fails there as it does.
  XItem& last = d->items[k];
  last = XItem{};
  last.kind = last.base = X_PLAIN;
  last.op = off < size ? f[off] : 0;
  last.at = last.next = static_cast<uint16_t>(off);
  d->index[off] = static_cast<uint16_t>(k);
  k++;
  d->count = k;
  decode_fuse(d->items, k);
  return d;
}

}  // namespace

DecodedFormula* exec_decode_lookup(const uint8_t* f, uint32_t size) {
  if (!cache.buckets && !grow_buckets()) return nullptr;
  for (DecodedFormula* d = cache.buckets[bucket_of(f)]; d; d = d->next) {
    if (d->formula != f) continue;
    if (d->size == size && d->epoch == cache.epoch && std::memcmp(d->code, f, size) == 0)
      return d;
    drop(d);  // the block holds other code now
    break;
  }
  if (cache.bytes > CACHE_BYTES_MAX) drop_unheld();
  if (cache.entries >= 2 * (cache.mask + 1)) grow_buckets();
  DecodedFormula* d = decode(f, size);
  if (!d) return nullptr;
  DecodedFormula** slot = &cache.buckets[bucket_of(f)];
  d->next = *slot;
  *slot = d;
  cache.entries++;
  cache.bytes += d->bytes;
  return d;
}

void exec_decoded_hold(DecodedFormula* d) { d->holds++; }

void exec_decoded_release(DecodedFormula* d) {
  if (--d->holds == 0 && d->forgotten) destroy(d);
}

void exec_decode_forget(const void* f) {
  if (!cache.buckets) return;
  auto p = static_cast<const uint8_t*>(f);
  for (DecodedFormula* d = cache.buckets[bucket_of(p)]; d; d = d->next)
    if (d->formula == p) {
      drop(d);
      return;
    }
}

void exec_decode_table_changed() { cache.epoch++; }

int exec_decode_count() { return static_cast<int>(cache.entries); }

void exec_decode_reset() { drop_unheld(); }

namespace {

// The item of d at ip: NO_ITEM outside the formula and inside an item's operand.
uint16_t item_at(const DecodedFormula* d, const uint8_t* ip) {
  if (ip < d->formula) return NO_ITEM;
  auto off = static_cast<size_t>(ip - d->formula);
  return off <= d->size ? d->index[off] : NO_ITEM;
}

// The loop. Its registers are those of the item-by-item loop, kept the same way; the
// instruction pointer is written before every handler, every error and every form's step (the
// only places that read it), and read back after them. The stack top and the argument level
// are also kept at hand (sp, lv) and written at every change, so that an item does not wait
// for the last one's store; they are read back after anything else ran. Повтор and Блок run here by the same steps as their
// handlers, the arguments in this dispatch; an argument ends where the item-by-item loop would
// end it.
void run_decoded(DecodedFormula* d, uint16_t start) {
  static void* const labels[X_KINDS] = {
      &&table,      &&plain_item,   &&end_item, &&open,         &&close,
      &&comma,      &&lazy,         &&push,     &&empty,        &&seq,
      &&arith,      &&compare,      &&form,     &&form,         &&assign,
      &&local,      &&arith_k,      &&compare_k, &&open_push,   &&local_arith_k,
      &&local_compare_k, &&assign_end, &&assign_local_arith, &&repeat_test, &&comma_close};
  const uint8_t* const begin = d->formula;
  const uint8_t* const end = begin + d->size;
  const XItem* const items = d->items;
  StackSlot* const stack = ctrl.value_stack;
  const XItem* x = items + start;
  FormState forms[FORM_DEPTH];
  // The first item of each form's first argument, where each pass of a Повтор starts (null
  // when it is no item of this formula).
  const XItem* firsts[FORM_DEPTH];
  int depth = 0;
  FormState* form_top = nullptr;  // forms[depth - 1]
  int16_t sp = ctrl.stack_top;
  int16_t lv = ctrl.call_level;
  ctrl.run_flag = 1;

#define X_NEXT() goto* labels[x->kind]
#define X_STEP(n)        \
  do {                   \
    x += (n);            \
    X_NEXT();            \
  } while (0)
#define X_BASE() goto* labels[x->base]
#define X_SET_SP(v) ctrl.stack_top = sp = static_cast<int16_t>(v)
#define X_SET_LV(v) ctrl.call_level = lv = static_cast<int16_t>(v)

  X_NEXT();

table:
  ctrl.pos.ip = begin + x->at + 1;
  operation_table[x->op]();
handler_done:
  ctrl.count_valid = 0;
  if (ctrl.trace_mode) trace_show_result(nullptr);
  if (!ctrl.run_flag) goto arg_end;
resume: {
  // Go on where a handler or a form left the instruction pointer, in this formula and while
  // no full trace is on; elsewhere the item-by-item loop goes on from there.
  sp = ctrl.stack_top;
  lv = ctrl.call_level;
  if (ctrl.pos.begin != begin || ctrl.pos.end != end || ctrl.trace_mode == 2) goto plain;
  uint16_t i = item_at(d, ctrl.pos.ip);
  if (i == NO_ITEM) goto plain;
  x = items + i;
  X_NEXT();
}

plain_item:
  ctrl.pos.ip = begin + x->at;
plain:
  exec_items_plain();
  goto arg_end;

arg_end:
  // The running argument (or the formula) ended just before ctrl.pos.ip, as the item-by-item
  // loop would have ended it; the form it belongs to takes its next step.
  if (depth == 0) return;
  if (form_step(*form_top)) goto resume;
  depth--;
  form_top = depth ? &forms[depth - 1] : nullptr;
  goto handler_done;

end_item:
  ctrl.pos.ip = begin + x->next;
  ctrl.count_valid = 0;
  ctrl.run_flag = 0;
  goto arg_end;

open:
  if (lv >= CALL_LEVEL_MAX) {
    ctrl.pos.ip = begin + x->next;
    err_raise(18808);
  }
  X_SET_LV(lv + 1);
  ctrl.arg_count[lv] = 1;
  ctrl.count_valid = 0;
  X_STEP(1);

close:
  if (lv != ctrl.lazy_level && lv > ctrl.pos.base_level && lv > 0) {
    X_SET_LV(lv - 1);
    ctrl.count_valid = 1;
    X_STEP(1);
  }
  if (lv == ctrl.lazy_level) {
    // The lazy argument ends here, as opc_close ends it: Повтор's commonest steps follow at
    // once (form_repeat_step's, for an argument that a ) ends), the others through arg_end.
    if (form_top && form_top->op == OP_POVTOR) {
      FormState& f = *form_top;
      StackSlot& v = stack[sp];
      if (sp == f.before + 1 && !v.owns && firsts[depth - 1] &&
          (f.phase == REPEAT_BODY ||
           (f.phase == REPEAT_COND && v.type == VT_INTEGER && v.value.integer != 0))) {
        v.type = VT_ERROR;
        X_SET_SP(sp - 1);
        // The next pass; the lazy level it sets is the one it has, unless the Ctrl-Break
        // question runs between.
        if (pf_console_check_quick()) {
          ctrl.pos.ip = f.first;
          ctrl.lazy_level = f.saved_lazy;
          exec_console_break();
          form_arg_start(f, REPEAT_COND);
          goto resume;
        }
        f.phase = REPEAT_COND;
        f.before = sp;
        x = firsts[depth - 1];
        if (x->kind == X_REPEAT_TEST) goto repeat_test_started;
        X_NEXT();
      }
    }
    ctrl.pos.ip = begin + x->next;
    ctrl.run_flag = 0;
    goto arg_end;
  }
  ctrl.pos.ip = begin + x->next;
  opc_close();  // an error
  if (!ctrl.run_flag) goto arg_end;
  goto resume;

comma:
  ctrl.arg_count[lv]++;
  ctrl.count_valid = 0;
  X_STEP(1);

comma_close:
  ctrl.arg_count[lv]++;
  ctrl.count_valid = 0;
  x++;
  goto close;

lazy:
  if (lv != ctrl.lazy_level) goto table;  // its internal check fails
  ctrl.count_valid = 0;
  // The lazy argument ends here; for Повтор's condition that holds, its body starts at once
  // (form_repeat_step's steps): right after this item's distance word, the next item.
  if (form_top && form_top->op == OP_POVTOR) {
    FormState& f = *form_top;
    StackSlot& v = stack[sp];
    if (f.phase == REPEAT_COND && sp == f.before + 1 && !v.owns && v.type == VT_INTEGER &&
        v.value.integer != 0) {
      v.type = VT_ERROR;
      X_SET_SP(sp - 1);
      f.phase = REPEAT_BODY;
      f.before = sp;
      X_STEP(1);
    }
  }
  ctrl.pos.ip = begin + x->at + 1;
  ctrl.run_flag = 0;
  goto arg_end;

push: {
  if (sp >= STACK_VALUES_MAX) {
    ctrl.pos.ip = begin + x->next;
    err_raise(18108);
  }
  X_SET_SP(sp + 1);
  StackSlot& s = stack[sp];
  s.type = x->vtype;
  s.owns = 0;
  s.value = x->v;
  ctrl.count_valid = 0;
  X_STEP(1);
}

open_push: {
  // ( and the constant after it, when both have room.
  if (lv >= CALL_LEVEL_MAX || sp >= STACK_VALUES_MAX) X_BASE();
  X_SET_LV(lv + 1);
  X_SET_SP(sp + 1);
  ctrl.arg_count[lv] = 1;
  StackSlot& s = stack[sp];
  s.type = x[1].vtype;
  s.owns = 0;
  s.value = x[1].v;
  ctrl.count_valid = 0;
  X_STEP(2);
}

empty:
  ctrl.arg_count[lv]--;
  ctrl.count_valid = 0;
  X_STEP(1);

seq: {
  // What the value before owns is freed by the handler, which may fail.
  if (sp < 2 || (stack[sp - 1].owns && value_type_has_data(stack[sp - 1].type))) goto table;
  stack[sp - 1] = stack[sp];
  stack[sp].owns = 0;
  X_SET_SP(sp - 1);
  ctrl.count_valid = 0;
  X_STEP(1);
}

arith: {
  double r;
  if (sp < 2) goto table;
  StackSlot& a = stack[sp - 1];
  StackSlot& b = stack[sp];
  if (!opr_is_numeric(a.type) || !opr_is_numeric(b.type) ||
      !arith_numbers(x->op, opr_number_of(a.type, a.value), opr_number_of(b.type, b.value), &r))
    goto table;
  X_SET_SP(sp - 1);
  a.type = VT_NUMBER;
  a.value.number = r;
  ctrl.count_valid = 0;
  X_STEP(1);
}

compare: {
  if (sp < 2) goto table;
  StackSlot& a = stack[sp - 1];
  StackSlot& b = stack[sp];
  if (!opr_is_numeric(a.type) || !opr_is_numeric(b.type)) goto table;
  int16_t n = compare_operator_numeric(x->vtype, a.type, a.value, b.type, b.value);
  X_SET_SP(sp - 1);
  a.type = VT_INTEGER;
  a.value.integer = n;
  ctrl.count_valid = 0;
  X_STEP(1);
}

arith_k: {
  // The constant goes where its push would put it only for the operator to take it again.
  double r;
  if (sp < 1 || sp >= STACK_VALUES_MAX) X_BASE();
  StackSlot& a = stack[sp];
  if (!opr_is_numeric(a.type) ||
      !arith_numbers(x[1].op, opr_number_of(a.type, a.value), opr_number_of(x->vtype, x->v), &r))
    X_BASE();
  a.type = VT_NUMBER;
  a.value.number = r;
  ctrl.count_valid = 0;
  X_STEP(2);
}

compare_k: {
  if (sp < 1 || sp >= STACK_VALUES_MAX) X_BASE();
  StackSlot& a = stack[sp];
  if (!opr_is_numeric(a.type)) X_BASE();
  a.value.integer = compare_operator_numeric(x[1].vtype, a.type, a.value, x->vtype, x->v);
  a.type = VT_INTEGER;
  ctrl.count_valid = 0;
  X_STEP(2);
}

local:
  if (!exec_local_can_take(lv, sp, x->v.integer, 1)) X_BASE();
  exec_local_push(lv, sp, x->v.integer);
  sp = static_cast<int16_t>(sp + 1);
  X_STEP(4);

local_arith_k: {
  // Пер(k) and the constant: both pushes need room, the local must be a number.
  int16_t k = x->v.integer;
  double r;
  if (!exec_local_can_take(lv, sp, k, 2)) X_BASE();
  const StackSlot& local = stack[ctrl.block_locals_base + k];
  if (!opr_is_numeric(local.type) ||
      !arith_numbers(x[5].op, opr_number_of(local.type, local.value),
                     opr_number_of(x[4].vtype, x[4].v), &r))
    X_BASE();
  StackSlot& a = exec_local_push(lv, sp, k);
  sp = static_cast<int16_t>(sp + 1);
  a.type = VT_NUMBER;
  a.value.number = r;
  X_STEP(6);
}

local_compare_k: {
  int16_t k = x->v.integer;
  if (!exec_local_can_take(lv, sp, k, 2)) X_BASE();
  const StackSlot& local = stack[ctrl.block_locals_base + k];
  if (!opr_is_numeric(local.type)) X_BASE();
  int16_t n = compare_operator_numeric(x[5].vtype, local.type, local.value, x[4].vtype, x[4].v);
  StackSlot& a = exec_local_push(lv, sp, k);
  sp = static_cast<int16_t>(sp + 1);
  a.type = VT_INTEGER;
  a.value.integer = n;
  X_STEP(6);
}

assign: {
  // Присв's handler on a local: its argument check, its target made an integer, then the
  // assignment, which may copy or free what the values hold.
  int16_t t = static_cast<int16_t>(sp - 1);
  if (operation_table[OP_PRISV] != ctrl_hooks.assign_handler || !ctrl.count_valid ||
      ctrl.arg_count[lv + 1] != 2 || t < 1)
    goto table;
  StackSlot& target = stack[t];
  if (!opr_is_numeric(target.type)) goto table;
  int16_t k = target.type == VT_INTEGER ? target.value.integer
                                        : value_number_to_integer(target.value.number);
  if (k < 1 || k > ctrl.block_locals_count) goto table;
  slot_value_copy(&ctrl.argument_area[0], target.type, target.value);
  slot_value_copy(&ctrl.argument_area[1], stack[t + 1].type, stack[t + 1].value);
  target.value.integer = k;
  target.type = VT_INTEGER;
  ctrl.pos.ip = begin + x->at + 1;
  exec_assign_local_at(k, t);  // k is a local; the stack top becomes t
  sp = t;
  ctrl.count_valid = 0;
  X_STEP(1);
}

assign_end: {
  // ", ) Присв" of a local: the comma's count of 2, the ) closing the level (not a lazy
  // argument's end, not below this formula's levels), then as assign.
  int16_t t = static_cast<int16_t>(sp - 1);
  if (lv == ctrl.lazy_level || lv <= ctrl.pos.base_level || lv <= 0 || ctrl.arg_count[lv] != 1 ||
      t < 1 || operation_table[OP_PRISV] != ctrl_hooks.assign_handler)
    X_BASE();
  StackSlot& target = stack[t];
  if (!opr_is_numeric(target.type)) X_BASE();
  int16_t k = target.type == VT_INTEGER ? target.value.integer
                                        : value_number_to_integer(target.value.number);
  if (k < 1 || k > ctrl.block_locals_count) X_BASE();
  ctrl.arg_count[lv] = 2;
  X_SET_LV(lv - 1);
  slot_value_copy(&ctrl.argument_area[0], target.type, target.value);
  slot_value_copy(&ctrl.argument_area[1], stack[t + 1].type, stack[t + 1].value);
  target.value.integer = k;
  target.type = VT_INTEGER;
  ctrl.pos.ip = begin + x[2].at + 1;
  exec_assign_local_at(k, t);  // k is a local; the stack top becomes t
  sp = t;
  ctrl.count_valid = 0;
  X_STEP(3);
}

repeat_test:
  // Повтор's condition Пер(k) cmp c, true: the value its items push is what the 0xBB after
  // them drops (form_repeat_step's steps), and the body starts after the 0xBB's distance word.
  // A pass that has just started comes in below the checks of the form, which it made true.
  if (lv != ctrl.lazy_level || !form_top || form_top->op != OP_POVTOR ||
      form_top->phase != REPEAT_COND || form_top->before != sp)
    X_BASE();
repeat_test_started: {
  int16_t k = x->v.integer;
  if (!exec_local_can_take(lv, sp, k, 2)) X_BASE();
  const StackSlot& local = stack[ctrl.block_locals_base + k];
  if (!opr_is_numeric(local.type) ||
      !compare_operator_numeric(x[5].vtype, local.type, local.value, x[4].vtype, x[4].v))
    X_BASE();
  ctrl.arg_count[lv + 1] = 1;
  ctrl.argument_area[0].integer = k;
  ctrl.count_valid = 0;
  form_top->phase = REPEAT_BODY;
  X_STEP(7);
}

assign_local_arith: {
  // Присв(k, Пер(j) op c) of numbers: the registers as its eleven items leave them, the local
  // and the two slots as the assignment leaves them.
  int16_t k = x->v.integer;
  int16_t j = x[2].v.integer;
  double r;
  // The level is at least the formula's first, which is above 0.
  if (lv >= CALL_LEVEL_MAX - 1 || sp >= STACK_VALUES_MAX - 2 || lv < ctrl.pos.base_level ||
      lv + 1 == ctrl.lazy_level || lv + 2 == ctrl.lazy_level ||
      operation_table[OP_PRISV] != ctrl_hooks.assign_handler || k < 1 || j < 1 ||
      k > ctrl.block_locals_count || j > ctrl.block_locals_count)
    X_BASE();
  StackSlot* locals = stack + ctrl.block_locals_base;
  const StackSlot& read = locals[j];
  StackSlot& var = locals[k];
  if (!opr_is_numeric(read.type) || value_type_has_data(var.type) ||
      !arith_numbers(x[7].op, opr_number_of(read.type, read.value),
                     opr_number_of(x[6].vtype, x[6].v), &r))
    X_BASE();
  SlotValue v = read.value;
  v.number = r;
  ctrl.arg_count[lv + 1] = 2;
  ctrl.arg_count[lv + 2] = 1;
  SlotValue target{};
  target.integer = k;
  slot_value_copy(&ctrl.argument_area[0], VT_INTEGER, target);
  ctrl.argument_area[1].number = r;
  var.type = VT_NUMBER;
  var.owns = 1;
  var.value = v;
  StackSlot& result = stack[sp + 1];
  result.type = VT_NUMBER;
  result.owns = 0;
  result.value = v;
  StackSlot& gone = stack[sp + 2];
  gone.type = VT_ERROR;
  gone.owns = 0;
  gone.value = v;
  X_SET_SP(sp + 1);
  ctrl.count_valid = 0;
  ctrl.pos.ip = begin + x[10].at + 1;
  X_STEP(11);
}

form:
  if (depth == FORM_DEPTH) goto table;
  ctrl.pos.ip = begin + x->at + 1;
  forms[depth] = FormState{};
  if (x->kind == X_REPEAT) {
    form_repeat_enter(forms[depth]);
    uint16_t first = item_at(d, forms[depth].first + 2);
    firsts[depth] = first == NO_ITEM ? nullptr : items + first;
  } else {
    form_block_enter(forms[depth]);
    firsts[depth] = nullptr;
  }
  form_top = &forms[depth++];
  goto resume;

#undef X_NEXT
#undef X_STEP
#undef X_BASE
#undef X_SET_SP
#undef X_SET_LV
}

}  // namespace

bool exec_items_decoded(DecodedFormula* d) {
  if (ctrl.pos.begin != d->formula || ctrl.pos.end != d->formula + d->size) return false;
  uint16_t i = item_at(d, ctrl.pos.ip);
  if (i == NO_ITEM) return false;
  run_decoded(d, i);
  return true;
}
