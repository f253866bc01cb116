// The files of module VO_TBL beside vo_tbl.cpp: each registers its operations through the
// function it names here, which vo_tbl_init calls; and the small helpers they share.
#pragma once
#include <cstdint>

#include "kernel/vs_ctrl.h"

struct TableHeader;

void vo_tbl_stat_init();     // vo_tbl_stat.cpp: Колич, Сумма, Средн, Дисперс, Макс, Мин
void vo_tbl_cells_init();    // vo_tbl_cells.cpp: Копировать, ВставитьГор/Вер, УничтожитьГор/Вер
void vo_tbl_view_init();     // vo_tbl_view.cpp: Разграфка, Формат, ШирЯч, РежимТаблицы,
                             // ШапкаБоковик, ТабКурсор
void vo_tbl_formula_init();  // vo_tbl_formula.cpp: ТабПоиск, Формула, УстФормулу,
                             // ЕстьФормула, Пересчет
void vo_tbl_text_init();     // vo_tbl_text.cpp: ТабТекст, ТекстТаб

inline constexpr ErrorCode TBL_ERR_NO_TABLE = 8225;  // "Нет табличной рамки"

// The type of argument i (from 0) of the n the current call passes, before any conversion.
inline uint8_t tbl_arg_type(int16_t n, int16_t i) {
  err_require(n >= 1 && ctrl.stack_top >= n, 18310);
  return ctrl.value_stack[ctrl.stack_top - n + 1 + i].type;
}
// The table's owner frame marked modified.
void tbl_owner_modified(TableHeader* t);
// A 32-bit figure held to the 16-bit integers of the language.
int16_t tbl_saturate16(int32_t v);
