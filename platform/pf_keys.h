// The key source under the BIOS keyboard service: key events come from a key script
// (VOR_KEYS), from the terminal, or from nowhere (closed stdin: as at the end of a script).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A BIOS key event: the key word is scan * 256 + ch; shift is the BIOS shift flag byte
// (bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt, 4 Scroll, 5 Num, 6 Caps, 7 Insert).
struct PfKeyEvent {
  uint8_t scan, ch, shift;
};
enum : uint8_t { PF_SHIFT_RIGHT = 1, PF_SHIFT_LEFT = 2, PF_SHIFT_CTRL = 4, PF_SHIFT_ALT = 8,
                 PF_SHIFT_CAPS = 0x40 };

// ---- Key scripts ---------------------------------------------------------------------------
enum PfScriptKind : uint8_t { PF_SCRIPT_KEY, PF_SCRIPT_SNAP, PF_SCRIPT_WAIT, PF_SCRIPT_BREAK };
struct PfScriptItem {
  PfScriptKind kind;
  PfKeyEvent key;             // PF_SCRIPT_KEY
  uint32_t wait_hundredths;   // PF_SCRIPT_WAIT
};
// Turns a script (UTF-8) into items: text typed as CP866 characters with scan code 0, line
// ends ignored, {NAME} keys of the key name table in either language, {#ALT-X} {#CTRL-X},
// {#RAW hhhh} and {#RAW hhhh S}, {#SNAP}, {#WAIT n}, {#BREAK}. False with a message naming
// the first name it does not know.
bool pf_key_script_parse(const char* utf8, size_t n, std::vector<PfScriptItem>& out,
                         std::string& error);

// ---- Key source ----------------------------------------------------------------------------
// Chooses the source at start: VOR_KEYS (an unknown name or an unreadable file ends the run
// with code 101 and a line on stderr), else the terminal's pump once the screen layer sets
// one, and until then bytes from stdin, each a character with scan code 0; a closed stdin
// ends the run as the end of a script does.
void pf_keys_init();
// Someone can type: a key script is read, or stdin is a terminal. Programs that only look for
// an interrupting key (the print server's Esc) look only then, since with neither every test
// for a key counts towards the end of input.
bool pf_keys_interactive();
void pf_keys_use_script(const std::vector<PfScriptItem>& items);  // tests
// Tests: no source at all (keys only from pf_keys_push; a blocking read with none waiting
// ends the run as at the end of a script), an empty buffer, no pump.
void pf_keys_reset();
// Reads the script file and turns it into items; false with a message (UTF-8) on a file that
// cannot be read or a script error.
bool pf_key_script_load(const char* path, std::vector<PfScriptItem>& out, std::string& error);
// Events from the terminal decoder (the terminal front end calls this). The word 0000h is
// never queued; a full buffer (64 keys) drops the key, as the BIOS did.
void pf_keys_push(PfKeyEvent ev);
// The terminal's input is closed: from now on the run ends as at the end of a key script.
void pf_keys_end_of_input();

// ---- BIOS keyboard service (INT 16h) -------------------------------------------------------
// Waits for a key and returns its word. Script keys are released one at a time when the
// program blocks here; at the end of the script the run ends (exit code 100). A Ctrl-Break
// that comes while it waits is dropped, as during a DOS BIOS read.
uint16_t pf_bios_key_read();
// The waiting key's word without taking it, 0 when none. Counts as a test for a key: after
// 100 tests without a read the next script item is released; 1,000 tests after the script
// is used up end the run.
uint16_t pf_bios_key_peek();
uint8_t pf_bios_shift_flags();  // the flags of the last key taken (or released)
void pf_bios_key_flush();       // empties the buffer of keys already released
// The machine's keyboard hooks for the screen layer: a terminal front end pumps its input here.
// pump(false) pushes what input is there; pump(true) returns once it pushed a key, its input
// closed (pf_keys_end_of_input) or a stop signal came.
void pf_set_key_pump(void (*pump)(bool block));
// The console check's look at the keyboard (pf_console_check calls it): a terminal pump
// runs now and then, so that Ctrl-C reaches a program that computes without reading keys;
// a script whose next item is {#BREAK} lets it through after 100 console checks, so that a
// script can break into a computation that never tests for a key.
void pf_keys_console_poll();
// Test counters: tests for a key since the last read, and tests since the script was used up.
uint32_t pf_keys_tests_since_read();
uint32_t pf_keys_tests_after_end();
