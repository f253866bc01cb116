// The kernel's own operations in the OperationTable: calls of formula frames as functions (the
// call records in the callee slots), Арг, ЧисАрг, Меню, the macro operations and Трассировка,
// with the structural items and control forms declared in vs_ctrl.h. The key dispatch calls
// exec_call_frame.
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameRecord;

// Calls the value n slots below the top (a frame, or a string naming one) with the n values
// above it as its arguments; the call's value is left in the callee's slot, which becomes the
// top. Raises 20315 / 20415 when the callee is no frame, 18415 when it holds no compiled
// formula.
void exec_call_frame(int16_t n);
// True while the formula of f runs as a called function (at any depth of the call chain).
bool exec_frame_running(const FrameRecord* f);

// Whether the trace must mask argument `index` (from 0) of operation `opcode`: the passwords
// of ОткрытьОбласть (file, password[, writable]) and СоздатьОбласть (area, file, password).
// Only string arguments are secrets; the trace writes "***" in their place.
bool trace_hides_argument(uint8_t opcode, int index, uint8_t type);
// The value text of an operation's argument as the trace header shows it: trace_value_text,
// or "***" for a secret.
struct StackSlot;
void trace_argument_text(uint8_t opcode, int index, const StackSlot* v, uint8_t* buf, size_t n);
// Whether the item of the formula code (first item to end) is a string constant that stands in
// such a secret argument, alone or in the expression that makes it: the error report shows it
// as "***".
bool formula_item_is_secret(const uint8_t* first, const uint8_t* item, const uint8_t* end);

// The handlers (entries of the OperationTable).
void opc_call();         // 01 *вып: operand followed by an argument list
void opc_run();          // Вып
void opc_arg();          // Арг
void opc_arg_count();    // ЧисАрг
void opc_menu();         // Меню
void opc_execute();      // Исполнить
void opc_define_macro(); // ОпрМакро
void opc_echo();         // Эхо
void opc_trace();        // Трассировка
