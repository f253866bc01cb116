// FIX_CHECK: the structural checks of the repair utility: the B-trees of the name and set
// catalogues of an area, every set descriptor with its field catalogue and member index, and
// every member record with its string and text values. They serve the check-only menu entry,
// the catalogue check when an area is opened and, marking and fixing, the correction run.
#pragma once
#include <cstdint>

#include "db/vm_set.h"

// fix_check_catalogues: bits of the catalogues found broken (and, when correcting, replaced).
enum : int { FIX_CAT_SETS = 1, FIX_CAT_NAMES = 2 };

// fix_check_set's verdicts.
enum : int {
  FIX_SET_SOUND = 0,
  FIX_SET_BAD_INDEX = 1,
  FIX_SET_BAD_DESCRIPTOR = 2,
  FIX_SET_AREA_CLOSED = 3,   // the area of its main set is not open
  // A main set whose field catalogue is broken: its catalogue entry stays, since removing it
  // would hand every record of the type to the sweep.
  FIX_SET_MAIN_FIELDS = 4,
};

// A list of set descriptor references that grows as needed.
struct FixSetList {
  RecordRef* items;
  int count, room;
};
void fix_list_add(FixSetList* l, RecordRef set);  // 7 when memory runs out
void fix_list_remove_at(FixSetList* l, int i);
bool fix_list_has(const FixSetList* l, RecordRef set);
void fix_list_clear(FixSetList* l);               // empty, its memory given back

struct FixField {
  int16_t type;
  uint16_t offset;
  bool present;
};

struct FixCheckState {
  // The lists of the last fix_check_all_sets run, kept for the correction passes.
  FixSetList sound, bad_index, bad_descriptor;
  int unresolved;              // main sets kept with a broken field catalogue
  FixField fields[256];        // the current set's field table, by field number
};
extern FixCheckState fix_check;

// Checks the two catalogue trees of an area (marking their nodes when asked). With correct, a
// broken set catalogue is built anew from the set descriptors found in the area and a broken
// name catalogue is replaced by an empty one (its names are lost); without, nothing changes.
int fix_check_catalogues(int area, bool mark, bool correct);
// Checks the tree under a node (0 parent: the node is a root); raises 31..34. Nodes are marked
// only once they passed their checks. The entries found in leaves are added to *leaf_entries.
void fix_check_btree_node(RecordRef node, RecordRef parent, bool mark, long* leaf_entries);
// Classifies every set of every open area into the three lists (and unresolved); 0 when it
// stopped because the area of some main set is not open.
int fix_check_all_sets();
// Checks one set; with skip_index the member index is not walked (a set of the bad-index
// list whose records the rebuild keeps): the verdict is then FIX_SET_BAD_INDEX.
int fix_check_set(RecordRef set, bool mark, bool skip_index);
// Checks one member record and its values; with fix marks them, cuts bad values off and
// gives 1 for a record sound after that.
int fix_check_record_body(RecordRef record, int record_length, bool fix);
// Loads the field table; false when a field does not fit the set's records.
bool fix_load_set_fields(RecordRef set);
void fix_print_set_kind(RecordRef set, const SetDescriptor& d);
void fix_print_set_description(RecordRef set);
void fix_print_set_fields(RecordRef fields);
bool fix_find_set_name(RecordRef set, uint8_t* name, int room);
bool fix_find_main_set_name(RecordRef set, uint8_t* name, int room);
// Names of the area whose set is not in its set catalogue: reported, and with remove taken
// out of the name catalogue. True when there was none.
bool fix_check_names_against_sets(int area, bool remove);
void fix_menu_structural_check();
void fix_check_reset();  // tests and start: empty lists
