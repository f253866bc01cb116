// FIX_GC: the correction run of the repair utility ("Проверка и коррекция базы"): a
// mark-and-sweep garbage collection over all open areas combined with the repair of sets.
// The mark is bit 7 of a link's first byte, which vorrun never sets.
#pragma once
#include <cstdint>

#include "db/vm_set.h"

void fix_menu_check_and_correct();
void fix_clear_marks();
// Marks what the catalogues and the checked sets reach; the number of errors met (a set whose
// verdict differs from the check's, catalogues found broken).
int fix_mark_reachable();
// The fixes the set checks called for, made once marking met no error: bad indexes get root
// 0, bad descriptors lose their set catalogue entry, names of unregistered sets go.
void fix_apply_set_fixes();
long fix_collect_garbage();
long fix_collect_area_garbage(int area);
long fix_sweep_area(int area);
void fix_rebuild_bad_indexes();
RecordRef fix_create_set_index(int area, int order_count, const OrderField* order, int node_size);
void fix_rebuild_bad_sets();
RecordRef fix_find_rebuilt_set(RecordRef set);
