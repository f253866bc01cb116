// The KeywordTable and the bytecode item layout: lengths, little-endian operands and the handle
// table of double-quoted string items. Constant data of the compiler, the printer and the
// executor; the frame file reader walks items through formula_next_item.
//
// FormulaBytecode items (all words little-endian; a formula is the byte 0Ah, items, 00h):
//
//   opcode     length      operand bytes
//   00         1           end of the formula
//   01..B8     1           operation (arguments precede it; special forms: see BB)
//   B9..BA     1           ( and ): open and close an argument level
//   BB         3           lazy argument start: u16 distance from the distance word to the
//                          item ending the argument (the next BB or the closing BA)
//   BC..D0     1           , ; | & ~ = # <= < >= > && + - * / ^ unary- unary+ blank-after
//                          blank-before
//   D1, D2     2           line break after / before an operand: u8 indentation
//   D3         1           : cell range
//   D4         9           number: IEEE double
//   D5         3           integer: i16
//   D6         3           named constant: u16 index into keyword_table
//   D7         5           double-quoted string: u32 handle of the formula's heap copy
//   D8         2 + length  single-quoted string: NUL-terminated, inline
//   D9         1           empty argument list
//   DA, DB     2 + length  name, .member name: NUL-terminated, inline
//   DC..DF     5           cell reference: i16 row, i16 column (relative ones as differences)
//   E0..FF     1           unassigned (raise 619 when run)
#include "kernel/vs_keyword.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "platform/pf_cp866.h"

// Sorted by the names' unsigned CP866 bytes (a name that begins another comes first): the
// compiler's binary search depends on the order, and stored formulas keep the indices of
// their constants, so no entry may move.
const KeywordEntry keyword_table[KEYWORD_COUNT] = {
  {"*вып"_cp, 1, 0},  // 0
  {"Arccos"_cp, 2, 0},  // 1
  {"Arcsin"_cp, 4, 0},  // 2
  {"Arctg"_cp, 5, 0},  // 3
  {"Ch"_cp, 8, 0},  // 4
  {"Cos"_cp, 9, 0},  // 5
  {"Ctg"_cp, 10, 0},  // 6
  {"Exp"_cp, 11, 0},  // 7
  {"Ln"_cp, 12, 0},  // 8
  {"Sh"_cp, 13, 0},  // 9
  {"Sin"_cp, 14, 0},  // 10
  {"Sqrt"_cp, 15, 0},  // 11
  {"Tg"_cp, 16, 0},  // 12
  {"Абс"_cp, 17, 0},  // 13
  {"Арг"_cp, 18, 0},  // 14
  {"БазаОткрыта"_cp, 19, 0},  // 15
  {"Блок"_cp, 20, 1},  // 16
  {"БольЦел"_cp, 21, 0},  // 17
  {"ВАЛЮТА"_cp, 0, 112},  // 18
  {"ВЛЕВО"_cp, 0, 128},  // 19
  {"ВПРАВО"_cp, 0, 8},  // 20
  {"ВРЕМЯ"_cp, 0, 64},  // 21
  {"ВСЕ"_cp, 0, 23},  // 22
  {"ВХОД"_cp, 0, 3},  // 23
  {"ВЦЕНТР"_cp, 0, 136},  // 24
  {"ВЫБОР"_cp, 0, 10},  // 25
  {"ВЫХОД"_cp, 0, 4},  // 26
  {"ВзятьЗапись"_cp, 22, 0},  // 27
  {"ВзятьМнож"_cp, 23, 0},  // 28
  {"ВзятьПорядок"_cp, 24, 0},  // 29
  {"ВзятьСтр"_cp, 25, 0},  // 30
  {"ВзятьТекст"_cp, 26, 0},  // 31
  {"ВключитьЗапись"_cp, 27, 0},  // 32
  {"ВнешРамка"_cp, 28, 0},  // 33
  {"Войти"_cp, 29, 0},  // 34
  {"Врамке"_cp, 30, 1},  // 35
  {"ВставитьВер"_cp, 31, 0},  // 36
  {"ВставитьГор"_cp, 32, 0},  // 37
  {"Выбор"_cp, 33, 1},  // 38
  {"Вызвать"_cp, 34, 0},  // 39
  {"Выйти"_cp, 35, 0},  // 40
  {"Вып"_cp, 36, 0},  // 41
  {"Высота"_cp, 37, 0},  // 42
  {"ГИСТОГРАММА"_cp, 0, 1},  // 43
  {"ГлавноеМнож"_cp, 38, 0},  // 44
  {"График"_cp, 39, 0},  // 45
  {"ДАТА"_cp, 0, 80},  // 46
  {"ДВОЙНАЯ"_cp, 0, 2},  // 47
  {"ДД"_cp, 0, 3},  // 48
  {"ДД_ММ_ГГГГ"_cp, 0, 1},  // 49
  {"ДД_МММ"_cp, 0, 2},  // 50
  {"ДД_МММ_ГГГГ"_cp, 0, 0},  // 51
  {"ДЕСЯТИЧНЫЙ"_cp, 0, 16},  // 52
  {"ДИАПАЗОН"_cp, 0, 11},  // 53
  {"Дисперс"_cp, 40, 0},  // 54
  {"Длина"_cp, 41, 0},  // 55
  {"Если"_cp, 42, 1},  // 56
  {"ЕстьФормула"_cp, 43, 0},  // 57
  {"ЗАКРЫТАЯ"_cp, 0, 0},  // 58
  {"ЗАКРЫТИЕ"_cp, 0, 2},  // 59
  {"ЗНАКОВЫЕ"_cp, 0, 22},  // 60
  {"Закрыть"_cp, 44, 0},  // 61
  {"ЗакрытьБазу"_cp, 45, 0},  // 62
  {"ЗакрытьОбласть"_cp, 46, 0},  // 63
  {"ЗаменитьСтр"_cp, 47, 0},  // 64
  {"Записать"_cp, 48, 0},  // 65
  {"ЗапросСтр"_cp, 49, 0},  // 66
  {"ЗапросТекст"_cp, 50, 0},  // 67
  {"ЗапросЧис"_cp, 51, 0},  // 68
  {"Звук"_cp, 52, 0},  // 69
  {"ИМЯ"_cp, 0, 4},  // 70
  {"ИСТИНА"_cp, 0, 1},  // 71
  {"Извлечь"_cp, 53, 0},  // 72
  {"ИзменитьЗапись"_cp, 54, 0},  // 73
  {"ИзменитьРамку"_cp, 55, 0},  // 74
  {"Имя"_cp, 56, 0},  // 75
  {"ИмяКлавиши"_cp, 57, 0},  // 76
  {"ИмяМнож"_cp, 58, 0},  // 77
  {"ИсключитьЗапись"_cp, 59, 0},  // 78
  {"Исполнить"_cp, 60, 0},  // 79
  {"КВАРТАЛ"_cp, 0, 5},  // 80
  {"КВАРТАЛ_ГГГГ"_cp, 0, 6},  // 81
  {"Кайма"_cp, 61, 0},  // 82
  {"Каталог"_cp, 62, 0},  // 83
  {"Клавиатура"_cp, 63, 0},  // 84
  {"Клавиша"_cp, 64, 0},  // 85
  {"Ключ"_cp, 65, 0},  // 86
  {"КодКлавиши"_cp, 66, 0},  // 87
  {"Колич"_cp, 67, 0},  // 88
  {"Конец"_cp, 68, 0},  // 89
  {"Копировать"_cp, 69, 0},  // 90
  {"ЛИНИЯ"_cp, 0, 3},  // 91
  {"ЛОЖЬ"_cp, 0, 0},  // 92
  {"Ловушка"_cp, 70, 1},  // 93
  {"МММ_ГГГГ"_cp, 0, 4},  // 94
  {"МНОЖЕСТВО"_cp, 0, 9},  // 95
  {"Макс"_cp, 71, 0},  // 96
  {"Меню"_cp, 73, 1},  // 97
  {"Мин"_cp, 74, 0},  // 98
  {"Множества"_cp, 75, 0},  // 99
  {"Модифицирована"_cp, 76, 0},  // 100
  {"Мышь"_cp, 77, 0},  // 101
  {"НАУЧНЫЙ"_cp, 0, 32},  // 102
  {"Найти"_cp, 78, 0},  // 103
  {"НайтиКонец"_cp, 79, 0},  // 104
  {"НайтиНачало"_cp, 80, 0},  // 105
  {"НайтиПред"_cp, 81, 0},  // 106
  {"НайтиСлед"_cp, 82, 0},  // 107
  {"НайтиСтр"_cp, 83, 0},  // 108
  {"Нарисовать"_cp, 84, 0},  // 109
  {"Ничего"_cp, 72, 0},  // 110
  {"ОБЩИЙ"_cp, 0, 48},  // 111
  {"ОДИНАРНАЯ"_cp, 0, 1},  // 112
  {"ОТКАЗ"_cp, 0, 1},  // 113
  {"ОТКРЫТАЯ"_cp, 0, 8},  // 114
  {"ОТКРЫТИЕ"_cp, 0, 1},  // 115
  {"ОЧИСТКА"_cp, 0, 7},  // 116
  {"ОШИБКА"_cp, 0, 1},  // 117
  {"Область"_cp, 85, 0},  // 118
  {"ОбластьОткрыта"_cp, 86, 0},  // 119
  {"Ограничено"_cp, 87, 0},  // 120
  {"Ограничить"_cp, 88, 0},  // 121
  {"Окр"_cp, 89, 0},  // 122
  {"ОпрМакро"_cp, 90, 0},  // 123
  {"ОпрФунк"_cp, 91, 0},  // 124
  {"Ост"_cp, 92, 0},  // 125
  {"Открыта"_cp, 93, 0},  // 126
  {"Открыть"_cp, 94, 0},  // 127
  {"ОткрытьБазу"_cp, 95, 0},  // 128
  {"ОткрытьОбласть"_cp, 96, 0},  // 129
  {"ОтмФунк"_cp, 97, 0},  // 130
  {"ОхвРамка"_cp, 98, 0},  // 131
  {"Очистить"_cp, 99, 0},  // 132
  {"ОчиститьОбласть"_cp, 100, 0},  // 133
  {"Ошибка"_cp, 101, 0},  // 134
  {"ПРИСВАИВАНИЕ"_cp, 0, 8},  // 135
  {"ПРОЦЕНТ"_cp, 0, 96},  // 136
  {"ПУСТО"_cp, 0, 2},  // 137
  {"Параметр"_cp, 102, 0},  // 138
  {"Пер"_cp, 103, 0},  // 139
  {"ПервВер"_cp, 104, 0},  // 140
  {"ПервГор"_cp, 105, 0},  // 141
  {"Переставить"_cp, 106, 0},  // 142
  {"Пересчет"_cp, 107, 0},  // 143
  {"Повтор"_cp, 108, 1},  // 144
  {"Подсказка"_cp, 109, 0},  // 145
  {"Подстрока"_cp, 110, 0},  // 146
  {"ПозСтлб"_cp, 111, 0},  // 147
  {"ПозСтр"_cp, 112, 0},  // 148
  {"Показать"_cp, 113, 0},  // 149
  {"Поле"_cp, 114, 0},  // 150
  {"ПолеПорядка"_cp, 115, 0},  // 151
  {"Полное"_cp, 116, 0},  // 152
  {"ПослВер"_cp, 117, 0},  // 153
  {"ПослГор"_cp, 118, 0},  // 154
  {"ПредРамка"_cp, 119, 0},  // 155
  {"Принадлежит"_cp, 120, 0},  // 156
  {"Присв"_cp, 121, 0},  // 157
  {"ПрисоединитьПересечение"_cp, 122, 0},  // 158
  {"Прописная"_cp, 123, 0},  // 159
  {"ПустоеМнож"_cp, 124, 0},  // 160
  {"РАМКА"_cp, 0, 12},  // 161
  {"РИСУНОК"_cp, 0, 5},  // 162
  {"Разграфка"_cp, 125, 0},  // 163
  {"Размножить"_cp, 126, 0},  // 164
  {"Рамка"_cp, 127, 0},  // 165
  {"Распахнуть"_cp, 128, 0},  // 166
  {"РежимТаблицы"_cp, 129, 0},  // 167
  {"Результат"_cp, 130, 0},  // 168
  {"Рисунок"_cp, 131, 0},  // 169
  {"СКРЫТО"_cp, 0, 0},  // 170
  {"СОЗДАНИЕ"_cp, 0, 5},  // 171
  {"СТРОКА"_cp, 0, 4},  // 172
  {"СЧИТЫВАНИЕ"_cp, 0, 6},  // 173
  {"СвобПамять"_cp, 132, 0},  // 174
  {"Сегодня"_cp, 133, 0},  // 175
  {"Сейчас"_cp, 134, 0},  // 176
  {"СледРамка"_cp, 135, 0},  // 177
  {"СледСтр"_cp, 136, 0},  // 178
  {"Случай"_cp, 137, 0},  // 179
  {"СнятьОграничение"_cp, 138, 0},  // 180
  {"Создать"_cp, 139, 0},  // 181
  {"СоздатьЗапись"_cp, 140, 0},  // 182
  {"СоздатьМнож"_cp, 141, 0},  // 183
  {"СоздатьОбласть"_cp, 142, 0},  // 184
  {"Сообщить"_cp, 143, 0},  // 185
  {"СообщитьЗнач"_cp, 144, 0},  // 186
  {"СохранитьБазу"_cp, 145, 0},  // 187
  {"Среда"_cp, 146, 0},  // 188
  {"Средн"_cp, 147, 0},  // 189
  {"Статус"_cp, 148, 0},  // 190
  {"Строка"_cp, 149, 0},  // 191
  {"Строчная"_cp, 150, 0},  // 192
  {"Сумма"_cp, 151, 0},  // 193
  {"Считать"_cp, 152, 0},  // 194
  {"ТЕКСТ"_cp, 0, 6},  // 195
  {"ТОЧКИ"_cp, 0, 4},  // 196
  {"ТабКурсор"_cp, 153, 0},  // 197
  {"ТабПоиск"_cp, 154, 0},  // 198
  {"ТабТекст"_cp, 155, 0},  // 199
  {"ТекРамка"_cp, 156, 0},  // 200
  {"Текст"_cp, 157, 0},  // 201
  {"ТекстТаб"_cp, 158, 0},  // 202
  {"Тип"_cp, 159, 0},  // 203
  {"ТипПоля"_cp, 160, 0},  // 204
  {"Трассировка"_cp, 161, 0},  // 205
  {"Указать"_cp, 162, 0},  // 206
  {"Уключ"_cp, 163, 0},  // 207
  {"Уничтожить"_cp, 164, 0},  // 208
  {"УничтожитьВер"_cp, 165, 0},  // 209
  {"УничтожитьГор"_cp, 166, 0},  // 210
  {"УничтожитьЗапись"_cp, 167, 0},  // 211
  {"УничтожитьМнож"_cp, 168, 0},  // 212
  {"УстРамку"_cp, 169, 0},  // 213
  {"УстТек"_cp, 170, 0},  // 214
  {"УстФормулу"_cp, 171, 0},  // 215
  {"ФОРМУЛА"_cp, 0, 10},  // 216
  {"ФУНКЦИОНАЛЬНЫЕ"_cp, 0, 21},  // 217
  {"Файлы"_cp, 172, 0},  // 218
  {"Формат"_cp, 173, 0},  // 219
  {"Формула"_cp, 174, 0},  // 220
  {"Цвет"_cp, 175, 0},  // 221
  {"Цел"_cp, 176, 0},  // 222
  {"ЧАС"_cp, 0, 2},  // 223
  {"ЧАС_МИН"_cp, 0, 0},  // 224
  {"ЧИСЛО"_cp, 0, 3},  // 225
  {"ЧЧ_ММ"_cp, 0, 1},  // 226
  {"ЧисАрг"_cp, 177, 0},  // 227
  {"Число"_cp, 178, 0},  // 228
  {"ШапкаБоковик"_cp, 179, 0},  // 229
  {"ШирЯч"_cp, 180, 0},  // 230
  {"Ширина"_cp, 181, 0},  // 231
  {"Экран"_cp, 182, 0},  // 232
  {"Эхо"_cp, 183, 0},  // 233
  {"Яч"_cp, 184, 0},  // 234
};

// The search of the compiler: from the middle, steps halved rounding up, kept inside the table;
// it ends on a match or after the comparison made with a step below 2.
int keyword_lookup(const uint8_t* name) {
  int index = KEYWORD_COUNT / 2;
  int step = KEYWORD_COUNT / 2;
  for (;;) {
    int c = util_str_compare(name, keyword_table[index].name);
    if (c == 0) return index;
    if (step < 2) return -1;
    step = (step + 1) / 2;
    index += c > 0 ? step : -step;
    if (index < 0) index = 0;
    if (index >= KEYWORD_COUNT) index = KEYWORD_COUNT - 1;
  }
}

int formula_opcode_to_keyword(uint8_t opcode) {
  for (int i = KEYWORD_COUNT - 1; i >= 0; i--)
    if (keyword_table[i].opcode == opcode) return i;
  return 0;
}

const uint8_t* keyword_op_name(uint8_t opcode) {
  if (opcode == 0 || opcode > BC_OP_LAST) return nullptr;
  int i = formula_opcode_to_keyword(opcode);
  return keyword_table[i].opcode == opcode ? keyword_table[i].name : nullptr;
}

bool keyword_is_special_form(uint8_t opcode) {
  if (opcode == 0 || opcode > BC_OP_LAST) return false;
  int i = formula_opcode_to_keyword(opcode);
  return keyword_table[i].opcode == opcode && keyword_table[i].second == 1;
}

double bc_get_f64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; i--) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void bc_put_f64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Length of an inline NUL-terminated operand starting at p, NUL included; 0 without a NUL
// before end.
static size_t inline_length(const uint8_t* p, const uint8_t* end) {
  if (p >= end) return 0;
  const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) + 1 : 0;
}

size_t bc_item_length(const uint8_t* p, const uint8_t* end) {
  if (p >= end) return 0;
  size_t n;
  switch (*p) {
    case BC_LAZY: case BC_INTEGER: case BC_CONSTANT: n = 3; break;
    case BC_BREAK_AFTER: case BC_BREAK_BEFORE: n = 2; break;
    case BC_NUMBER: n = 9; break;
    case BC_HEAP_STRING: case BC_CELL_ABS: case BC_CELL_ROW_REL: case BC_CELL_COL_REL:
    case BC_CELL_REL: n = 5; break;
    case BC_INLINE_STRING: case BC_NAME: case BC_MEMBER: {
      size_t s = inline_length(p + 1, end);
      return s ? 1 + s : 0;
    }
    default: n = 1; break;
  }
  return static_cast<size_t>(end - p) >= n ? n : 0;
}

const uint8_t* formula_next_item(const uint8_t* p, const uint8_t* end) {
  size_t n = bc_item_length(p, end);
  return n ? p + n : nullptr;
}

// Handle table: pages of string pointers in the heap, a fixed directory here. Handle h names
// entry h - 1; a free entry is null. Allocation takes the first free entry from a hint that
// freeing moves back, so handles are reused and the table grows only when all are taken.
namespace {
constexpr uint32_t HANDLE_PAGE = 1024;  // entries per page: an 8 KiB heap block
constexpr uint32_t HANDLE_PAGES = 1024;
struct HandleTable {
  uint8_t** pages[HANDLE_PAGES];
  uint32_t page_count;
  uint32_t live;
  uint32_t hint;  // no free entry below it
};
HandleTable handles;

uint8_t** handle_entry(uint32_t handle) {
  if (handle == 0) return nullptr;
  uint32_t i = handle - 1;
  if (i / HANDLE_PAGE >= handles.page_count) return nullptr;
  return &handles.pages[i / HANDLE_PAGE][i % HANDLE_PAGE];
}
}  // namespace

uint32_t bc_handle_new(uint8_t* heap_string) {
  if (!heap_string) return 0;  // no string: the handle that means none
  uint32_t capacity = handles.page_count * HANDLE_PAGE;
  if (handles.live == capacity) {
    err_require(handles.page_count < HANDLE_PAGES, ERR_NO_MEMORY);
    auto page = static_cast<uint8_t**>(mem_alloc(HANDLE_PAGE * sizeof(uint8_t*)));
    for (uint32_t k = 0; k < HANDLE_PAGE; k++) page[k] = nullptr;
    handles.pages[handles.page_count++] = page;
    handles.hint = capacity;
    capacity += HANDLE_PAGE;
  }
  for (uint32_t i = handles.hint; i < capacity; i++) {
    uint8_t*& e = handles.pages[i / HANDLE_PAGE][i % HANDLE_PAGE];
    if (!e) {
      e = heap_string;
      handles.live++;
      handles.hint = i + 1;
      return i + 1;
    }
  }
  err_assert(false, "VS_COMP", 200);  // live count says an entry is free
  return 0;
}

uint8_t* bc_handle_string(uint32_t handle) {
  uint8_t** e = handle_entry(handle);
  return e ? *e : nullptr;
}

void bc_handle_release(uint32_t handle) {
  uint8_t** e = handle_entry(handle);
  if (!e || !*e) return;
  *e = nullptr;
  handles.live--;
  if (handle - 1 < handles.hint) handles.hint = handle - 1;
}

uint8_t* bc_item_heap_string(const uint8_t* item) { return bc_handle_string(bc_get_u32(item + 1)); }

void bc_item_set_heap_string(uint8_t* item, uint8_t* heap_string) {
  bc_put_u32(item + 1, heap_string ? bc_handle_new(heap_string) : 0);
}

void bc_handles_reset() {
  for (uint32_t i = 0; i < HANDLE_PAGES; i++) handles.pages[i] = nullptr;
  handles.page_count = 0;
  handles.live = 0;
  handles.hint = 0;
}

uint32_t bc_handles_live() { return handles.live; }
