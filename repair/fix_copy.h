// FIX_COPY: the copy of an area file that the repair utility keeps before it first writes to
// that file in a run. The copy stands beside the file under the name given with ".BAK"
// appended (PEOPLE.DAT -> PEOPLE.DAT.BAK) and holds the whole file as it was before the run
// changed anything; an older copy of that name is replaced. The engine asks before each write
// (db_engine.before_write); the physical check asks before it writes on its own.
#pragma once

// True when the area's file has its copy (made now if need be, with a line in the message
// window). False when the copy cannot be made: the caller must not write.
bool fix_backup_area(int area);
// Whether the area's file was copied in this run already.
bool fix_area_copied(int area);
// An area was opened under this code: whether its file has its copy comes from the files
// copied in this run.
void fix_copy_area_opened(int area);
// The engine's hook.
bool fix_before_write(int area);
void fix_copy_reset();  // tests: no file copied yet in this run
