// KB_DRV: the keyboard driver: the nine entries (built-in, or bound by name from a driver file
// named by -K), the Latin/Russian state, the key time-out and the timed key read. Start-up
// loads and binds it; the key reader (kb_mac), the screen (dRec), the string utilities (case
// and classes) and the break and critical-error questions (InpKey) call it.
#pragma once
#include <cstdint>

#include "platform/pf_keycode.h"

// The driver's entries (kbd_driver_entries), preset to the built-in driver. A driver file
// that passes the checks binds, for each name it exports, our native entry of that name: no
// byte of the file is ever executed.
struct KbdEntries {
  void (*init_kd)();                 // InitKD: once, after the data cells are filled
  uint8_t (*d_rec)(uint8_t code);    // dRec: the code text-mode output writes for a character
  uint16_t (*equ_bkey)(int function);  // EquBKey: 0 read word, 1 waiting word or 0, 2 shift flags
  uint8_t (*a2s)(uint8_t ch);        // A2S: the scan code of the key that types ch
  KeyCode (*inp_key)();              // InpKey: one key, setting the last scan code and character
  void (*show_rl)();                 // ShowRL: the 5-character Latin/Russian indicator
  uint8_t (*to_up)(uint8_t ch);      // ToUp
  uint8_t (*to_lo)(uint8_t ch);      // ToLo
  uint8_t (*ch_cl0)(uint8_t ch);     // ChCl0: class bits 80h digit, 40h letter, 20h capital, 10h Cyrillic
};
inline constexpr int KBD_ENTRY_COUNT = 9;
extern const char* const kbd_entry_names[KBD_ENTRY_COUNT];  // "InitKD" .. "ChCl0", in that order

// The driver's state: one record, so that a test starts from a fresh one (kbd_driver_reset).
struct KbdDriverState {
  KbdEntries entries;
  // Data cells the entries share with the program.
  uint16_t rus_m;        // aRusM: 1 Cyrillic indicator texts (" РУС "), 0 Latin (" RUS ")
  uint8_t f9;            // aF9: the Russian layout is enabled (-K with an empty name clears it)
  uint16_t klat;         // aKLAT: 0 Russian, 1 Latin
  uint16_t knat;         // aKNAT: kept for drivers, read by nobody
  uint16_t last_scan;    // aSCAN: after the keypad's Shift adjustment; 0 after a time-out
  uint16_t last_ascii;   // aASCII: 0 for a key without character
  uint8_t shift;         // aSHIFT: bits 0-1 of the shift flags the driver saw
  uint8_t shift_flags;   // the whole flag byte of the last key (Caps Lock chooses the layout)
  // Built-in driver.
  uint8_t not_at;        // machine model byte other than FCh: shift stamping, no extended read
  uint32_t shift_stamp;  // BIOS tick count at which a Shift key was last seen down
  // The key time-out (Статус (1, n)).
  uint16_t key_timeout;  // in units of 3 seconds; 0 none
  uint32_t key_deadline; // time of day in hundredths at which the TIMER key comes; 0 cleared
  // The same moment on the monotonic clock, which decides: the time of day starts again at
  // midnight, so a deadline capped at 23:59:59.99 would end a wait too soon or too late.
  uint64_t key_due;
  // The loaded image (KeyboardDriverImage): file bytes 256 .. end, image offset 100h on.
  uint8_t* image;        // heap block, kept for the whole run; null when none
  uint32_t image_length; // bytes loaded (file length - 256)
  uint16_t image_segment;  // nominal segment of the image's offset 0
  bool bound_from_image[KBD_ENTRY_COUNT];
};
extern KbdDriverState kbd_drv;

// Tests and start-up: the built-in driver, no image, Russian state, layout enabled, no time-out.
void kbd_driver_reset();

// Loads a driver file (found in the current directory, then along the DOS path): 1 when it
// passes the checks, 0 when it is missing, unreadable, of the wrong length (263..65500 bytes),
// without its marks or with an export table that runs past its end. When the heap cannot hold
// it, "No memory for keyboard driver" goes to standard output and the program ends (code 1).
int kbd_driver_load(const uint8_t* file_name);
// The image offset of an exported name (exact, case-sensitive); false when no image is
// loaded or the name is not exported. far_address gets image segment * 65536 + offset.
bool kbd_driver_lookup(const char* name, uint32_t* far_address);
// Binds every entry the image exports (the others stay built-in), binds the case and class
// entries to the string utilities and dRec to the screen, and calls InitKD.
void kbd_driver_bind();
// Start-up's keyboard step: loads the named file (null or empty: none; an empty name also
// turns the layout switching off), binds, and after a failed load beeps, shows the fallback
// message and waits for a key.
void kbd_driver_start(const uint8_t* file_name, bool russian_layout_switching);
// The fallback message after a failed load.
extern const uint8_t* const kbd_driver_fallback_text;

// The program's BIOS keyboard routine (faBKEY): INT 16h function 0, 1 or 2; function 1 gives
// 0 when no key waits. A Ctrl-Break during the call is dropped.
uint16_t kbd_bios_key(int function);

// The next key from InpKey, with the key time-out: TIMER (-211) once the deadline passes
// (the deadline is then armed again). The Ctrl-Break question is off while it polls.
KeyCode kbd_read_timed();
// key_timeout := n; key_deadline := now + 300 n hundredths, at most 8639999 (23:59:59.99).
// Returns 300 n.
int32_t key_timeout_arm(uint16_t n);
// A time-out is set and its moment has come (a cleared deadline has passed at once).
bool kbd_timeout_due();

// Built-in entries, for tests and for drivers that export some entries only.
KeyCode kbd_builtin_inp_key();
uint8_t kbd_builtin_a2s(uint8_t ch);
uint8_t kbd_builtin_to_up(uint8_t ch);
uint8_t kbd_builtin_to_lo(uint8_t ch);
uint8_t kbd_builtin_ch_cl0(uint8_t ch);
