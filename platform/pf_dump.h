// Screen dumps for tests and for people: VOR_DUMP=path appends "=== dump N: KIND ===", the 25
// rows as UTF-8 (80 cells each), "cursor ROW COL" (ROW 25 when hidden) and, with
// VOR_DUMP_ATTR=1, 25 lines of 80 two-digit hex attributes.
#pragma once
#include <string>

void pf_dump_init();                  // reads the settings; called by pf_init
// "snap", "end" or "exit": the text dump (VOR_DUMP) and the PNG (VOR_DUMP_PNG) of the screen
// as it is; nothing when neither is set. Numbers count every dump of the process from 1.
void pf_dump(const char* kind);
std::string pf_dump_text(const char* kind, int number, bool with_attrs);  // one dump's text
// The writer of the PNG dumps (VOR_DUMP_PNG): pf_frontend_init sets pf_png_dump, tests their
// own. With none set, a PNG dump asked for is reported once on stderr as not built.
void pf_dump_set_png_writer(void (*writer)(int number));
