// B-tree indexes (module VM_NDX): search, insert with root copy and half splits, delete with
// merges, leaf-chained cursors. Called by the set layer, the formula operations and the repair
// utility.
#include "db/vm_ndx.h"

#include "kernel/er.h"

void db_ndx_node_decode(const uint8_t*, BTreeNode*) { err_not_built("db_ndx_node_decode"); }
void db_ndx_node_encode(uint8_t*, const BTreeNode&) { err_not_built("db_ndx_node_encode"); }
int db_ndx_key_length(int, const uint8_t*, const uint8_t*) { err_not_built("db_ndx_key_length"); }
int db_ndx_entry_offset(const uint8_t*, int, int, int, int) { err_not_built("db_ndx_entry_offset"); }
void db_ndx_cursor_get(const uint8_t*, IndexCursor*) { err_not_built("db_ndx_cursor_get"); }
void db_ndx_cursor_put(uint8_t*, const IndexCursor&) { err_not_built("db_ndx_cursor_put"); }
int db_ndx_key_compare(int, const uint8_t*, const uint8_t*) { err_not_built("db_ndx_key_compare"); }
RecordRef db_ndx_create(int, int, int, int) { err_not_built("db_ndx_create"); }
int db_ndx_search(int, RecordRef, uint8_t*, int, uint8_t*, IndexCursor*) { err_not_built("db_ndx_search"); }
int db_ndx_next(IndexCursor*, uint8_t*, int, uint8_t*) { err_not_built("db_ndx_next"); }
int db_ndx_prev(IndexCursor*, uint8_t*, int, uint8_t*) { err_not_built("db_ndx_prev"); }
int db_ndx_read(const IndexCursor*, uint8_t*, int, uint8_t*) { err_not_built("db_ndx_read"); }
void db_ndx_update_data(const IndexCursor*, const uint8_t*) { err_not_built("db_ndx_update_data"); }
int db_ndx_insert(bool, RecordRef, const uint8_t*, const uint8_t*, IndexCursor*) { err_not_built("db_ndx_insert"); }
int db_ndx_delete_at(IndexCursor*) { err_not_built("db_ndx_delete_at"); }
int db_ndx_find_pair(bool, RecordRef, const uint8_t*, const uint8_t*, IndexCursor*) { err_not_built("db_ndx_find_pair"); }
int db_ndx_cursor_valid(const IndexCursor*) { err_not_built("db_ndx_cursor_valid"); }
void db_ndx_destroy(RecordRef) { err_not_built("db_ndx_destroy"); }
