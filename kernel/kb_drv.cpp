// KB_DRV: the keyboard driver. The built-in entries (BIOS key words to KeyCodes, the Russian
// layout, the indicator, case and classes), the checks and binding of a driver file named by
// -K, the key time-out and the timed read. Start-up binds it; kb_mac reads keys through it.
//
// KeyboardDriverImage (the file): only bytes 256.. are loaded, to image offset 100h.
//   file offset   size  meaning
//   0             256   not loaded (the image's first 100h bytes)
//   256           2     "KD"
//   258           1     "d"
//   259           1     any value
//   260           ...   export table: entries of a NUL-terminated name and a 16-bit
//                       little-endian image offset (counting the 100h origin); an empty
//                       name ends the table
//   ...           ...   code and data of the entries
//   length - 2    2     "KD"
// The length lies between 263 and 65500 bytes. The table must end, and every offset it names
// must lie inside the loaded bytes; the scan never reads past them. No byte of a file is ever
// executed: each exported entry name binds our native entry of that name, and the data cells
// it exports are noted (the program's variables are these records, not image memory).
#include "kernel/kb_drv.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/tx.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_run.h"
#include "platform/pf_clock.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_file.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"


const char* const kbd_entry_names[KBD_ENTRY_COUNT] = {"InitKD", "dRec",  "EquBKey", "A2S",  "InpKey",
                                                      "ShowRL", "ToUp", "ToLo",    "ChCl0"};

const uint8_t* const kbd_driver_fallback_text =
    "Файл драйвера клавиатуры испорчен или не найден. Использую встроенный драйвер"_cp;

namespace {
constexpr uint8_t MACHINE_MODEL = 0xFC;  // the machine is an AT
constexpr long IMAGE_MIN = 263, IMAGE_MAX = 65500;
constexpr uint16_t IMAGE_ORIGIN = 0x100;
constexpr uint32_t DAY_LAST_HUNDREDTH = 8639999;  // 23:59:59.99
// A nominal segment for the image's far addresses: the image lives in the heap, which has no
// DOS paragraph address of its own here; only the offsets mean anything to a reader.
constexpr uint16_t IMAGE_SEGMENT = 0x1000;

// ---- The Russian layout ------------------------------------------------------------------
// Four tables by scan code 00h..35h: no Shift, Shift, Caps Lock, Caps Lock + Shift. 0 keeps
// the BIOS character.
constexpr int LAYOUT_SCANS = 0x36;
struct LayoutRun {
  uint8_t first_scan;
  const uint8_t* plain;
  const uint8_t* shifted;
  bool letters;  // Caps Lock swaps the two (digits and signs it leaves alone)
};
const LayoutRun layout_runs[] = {
    {0x02, "1234567890-="_cp, "!\"#;:,.*()_+"_cp, false},
    {0x10, "йцукенгшщзхъ"_cp, "ЙЦУКЕНГШЩЗХЪ"_cp, true},
    {0x1E, "фывапролджэё"_cp, "ФЫВАПРОЛДЖЭЁ"_cp, true},
    {0x2B, "\\"_cp, "|"_cp, false},
    {0x2C, "ячсмитьбю"_cp, "ЯЧСМИТЬБЮ"_cp, true},
    {0x35, "/"_cp, "?"_cp, false},
};

struct Layout {
  uint8_t table[4][LAYOUT_SCANS];  // index: bit 0 Shift, bit 1 Caps Lock
};

Layout make_layout() {
  Layout l{};
  for (const LayoutRun& run : layout_runs) {
    for (int k = 0; run.plain[k]; k++) {
      int scan = run.first_scan + k;
      l.table[0][scan] = run.plain[k];
      l.table[1][scan] = run.shifted[k];
      l.table[2][scan] = run.letters ? run.shifted[k] : run.plain[k];
      l.table[3][scan] = run.letters ? run.plain[k] : run.shifted[k];
    }
  }
  return l;
}
const Layout russian_layout = make_layout();

constexpr uint8_t latin_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// BIOS key words that the AT's extended read gives for keys the system has no use for (keypad
// 5 without Shift, F11 and F12, Ctrl and Alt with grey and keypad keys, Alt with Backspace,
// Enter, Esc, the quote, backslash, ...): each becomes no key.
constexpr uint16_t dropped_words[] = {
    0x4C00, 0x8500, 0x8600, 0x8700, 0x8800, 0x0E7F, 0x1C0A, 0x8D00, 0x8DE0, 0x8E00, 0x8F00,
    0x9100, 0x91E0, 0x9200, 0x92E0, 0x9300, 0x93E0, 0x9400, 0x9500, 0x9600, 0x9000, 0xE00A,
    0x0E00, 0x1C00, 0x2900, 0x2B00, 0x3700, 0x4A00, 0x4E00, 0x8B00, 0x8C00, 0x9700, 0x9800,
    0x9900, 0x9B00, 0x9D00, 0x9F00, 0xA000, 0xA100, 0xA200, 0xA300, 0xA400, 0xA500, 0xA600};

bool is_dropped(uint16_t word) {
  for (uint16_t w : dropped_words)
    if (w == word) return true;
  return false;
}

// ---- Built-in entries --------------------------------------------------------------------
void builtin_init_kd() { kbd_drv.not_at = MACHINE_MODEL != 0xFC; }

uint8_t builtin_d_rec(uint8_t code) { return code; }

// The BIOS tick count as the shift stamp when a Shift key is down (the left Shift bit does not
// count while Num Lock is on: the BIOS sets it for the keypad's own Shift).
void stamp_shift(uint8_t flags) {
  if (flags & 0x20) flags = static_cast<uint8_t>(flags & ~PF_SHIFT_LEFT);
  if (flags & (PF_SHIFT_LEFT | PF_SHIFT_RIGHT)) kbd_drv.shift_stamp = pf_clock_bios_ticks();
}

uint16_t builtin_equ_bkey(int function) {
  if (function == 0) {
    uint16_t word = kbd_bios_key(0);
    if (kbd_drv.not_at) stamp_shift(kbd_bios_key(2) & 0xFF);
    return word;
  }
  if (function == 1 && kbd_drv.not_at) stamp_shift(kbd_bios_key(2) & 0xFF);
  return kbd_bios_key(function);
}

void builtin_show_rl() {
  const uint8_t* text = !kbd_drv.f9 ? " *** "_cp
                        : kbd_drv.klat ? (kbd_drv.rus_m ? " ЛАТ "_cp : " LAT "_cp)
                                       : (kbd_drv.rus_m ? " РУС "_cp : " RUS "_cp);
  scr_put_string(text);
}

// The native entry of each name, in the order of kbd_entry_names.
constexpr KbdEntries builtin_entries = {builtin_init_kd,  builtin_d_rec,     builtin_equ_bkey,
                                        kbd_builtin_a2s,  kbd_builtin_inp_key, builtin_show_rl,
                                        kbd_builtin_to_up, kbd_builtin_to_lo, kbd_builtin_ch_cl0};

uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Walks the export table of a loaded image: calls visit(name, offset) for each entry; false
// when the table runs past the loaded bytes or names an offset outside them.
template <class F>
bool export_table_walk(const uint8_t* image, uint32_t length, F&& visit) {
  uint32_t i = 4;  // image offset 104h
  for (;;) {
    uint32_t start = i;
    while (i < length && image[i] != 0) i++;
    if (i >= length) return false;
    if (i == start) return true;  // the empty name ends the table
    if (i + 3 > length) return false;
    uint16_t offset = read_le16(image + i + 1);
    if (offset < IMAGE_ORIGIN || static_cast<uint32_t>(offset - IMAGE_ORIGIN) >= length) return false;
    if (visit(reinterpret_cast<const char*>(image + start), offset)) return true;
    i += 3;
  }
}

KbdDriverState fresh_driver_state() {
  KbdDriverState d{};
  d.entries = builtin_entries;
  d.rus_m = 1;
  d.f9 = 1;
  return d;
}

void bind_outside_entries() {
  static TxCaseEntries case_entries;
  case_entries = {kbd_drv.entries.to_up, kbd_drv.entries.to_lo, kbd_drv.entries.ch_cl0};
  util_bind_case_entries(&case_entries);
  scr_hooks.display_recode = kbd_drv.entries.d_rec;
}
}  // namespace

KbdDriverState kbd_drv = fresh_driver_state();

void kbd_driver_reset() {
  if (kbd_drv.image && mem_block_in_use(kbd_drv.image)) mem_raw_free(kbd_drv.image);
  kbd_drv = fresh_driver_state();
  util_bind_case_entries(nullptr);
  scr_hooks.display_recode = nullptr;
}

uint16_t kbd_bios_key(int function) {
  // pf_bios_key_read drops a Ctrl-Break that comes during the call, as the do-nothing INT 1Bh
  // handler that was put in place around the call did.
  switch (function) {
    case 0: return pf_bios_key_read();
    case 1: return pf_bios_key_peek();
    case 2: return pf_bios_shift_flags();
    default: return 0;
  }
}

KeyCode kbd_builtin_inp_key() {
  KbdDriverState& d = kbd_drv;
  d.last_scan = 0;
  d.last_ascii = 0;
  uint16_t word = d.entries.equ_bkey(0);
  if (!d.not_at && is_dropped(word)) word = 0;
  uint8_t scan = static_cast<uint8_t>(word >> 8), ch = static_cast<uint8_t>(word);
  if (ch == 0x0D) scan = 0x1C;  // Ctrl+M is ENTER
  if (ch == 0x09) scan = 0x0F;
  if (ch == 0xE0 && scan > 0x35) ch = 0;  // grey keys of the enhanced keyboard
  d.last_ascii = ch;
  uint8_t flags = static_cast<uint8_t>(d.entries.equ_bkey(2));
  if (d.not_at) {
    if (flags & 0x20) flags = static_cast<uint8_t>(flags & ~PF_SHIFT_LEFT);
    uint32_t now = pf_clock_bios_ticks();
    // A Shift released just before the key came still counts (the old BIOS cleared the flag
    // before the program looked).
    if (!(flags & 3) && (d.shift_stamp >> 16) == (now >> 16) &&
        (now & 0xFFFF) - (d.shift_stamp & 0xFFFF) <= 1)
      flags |= PF_SHIFT_LEFT;
  }
  d.shift_flags = flags;
  d.shift = flags & 3;
  if (scan == 0) return ch;
  if (d.shift && scan >= 0x47 && scan <= 0x53) {
    scan = static_cast<uint8_t>(scan + 0x46);
    ch = 0;
  }
  d.last_scan = scan;
  if (ch == 0) {
    if (scan >= 0x10 && scan <= 0x35) return 0;  // Alt with a letter: the macro trigger
    if (scan == 0x43) {
      d.klat = d.klat ? 0 : 1;
      return KEY_F9;
    }
    return static_cast<KeyCode>(-scan);
  }
  switch (scan) {
    case 0x37: return KEY_PRTSC;
    case 0x4A: return KEY_MINUS;
    case 0x4E: return KEY_PLUS;
    case 0x01: return KEY_ESC;
    case 0x1C: return d.shift ? KEY_SHIFT_ENTER : KEY_ENTER;
    case 0x0E: return d.shift ? KEY_SHIFT_BACKSPACE : KEY_BACKSPACE;
    case 0x0F: return KEY_TAB;
    default: break;
  }
  if (ch >= 0x20 && ch <= 0x7F && d.f9 && d.klat == 0 && scan < LAYOUT_SCANS) {
    int which = (d.shift ? 1 : 0) | ((flags & PF_SHIFT_CAPS) ? 2 : 0);
    uint8_t r = russian_layout.table[which][scan];
    if (r) return r;
  }
  return ch;
}

uint8_t kbd_builtin_a2s(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return latin_scan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return latin_scan[ch - 'A'];
  for (int scan = 0x10; scan <= 0x35; scan++)
    if (russian_layout.table[0][scan] == ch || russian_layout.table[1][scan] == ch)
      return static_cast<uint8_t>(scan);
  return 0x10;
}

uint8_t kbd_builtin_to_up(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 0x20);
  if (ch >= 0xA0 && ch <= 0xAF) return static_cast<uint8_t>(ch - 0x20);
  if (ch >= 0xE0 && ch <= 0xEF) return static_cast<uint8_t>(ch - 0x50);
  if (ch == 0xF1) return 0xF0;
  return ch;
}

uint8_t kbd_builtin_to_lo(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch + 0x20);
  if (ch >= 0x80 && ch <= 0x8F) return static_cast<uint8_t>(ch + 0x20);
  if (ch >= 0x90 && ch <= 0x9F) return static_cast<uint8_t>(ch + 0x50);
  // Ё lower-cases to ё, as ё upper-cases to Ё: a one-way pair would make case-blind
  // comparisons disagree with themselves.
  if (ch == 0xF0) return 0xF1;
  return ch;
}

uint8_t kbd_builtin_ch_cl0(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return 0x80;
  if (ch >= 'A' && ch <= 'Z') return 0x60;
  if (ch >= 'a' && ch <= 'z') return 0x40;
  bool capital = (ch >= 0x80 && ch <= 0x9F) || ch == 0xF0;
  bool small = (ch >= 0xA0 && ch <= 0xAF) || (ch >= 0xE0 && ch <= 0xEF) || ch == 0xF1;
  if (!capital && !small) return 0;
  uint8_t upper = kbd_builtin_to_up(ch);
  static const uint8_t* const vowels = "АЕЁИОУЫЭЮЯ"_cp;
  uint8_t kind = 0x07;
  if (std::strchr(reinterpret_cast<const char*>(vowels), upper)) kind = 0x0B;
  if (upper == 0x9A || upper == 0x9C) kind = 0x0D;  // Ъ Ь
  return static_cast<uint8_t>((capital ? 0x70 : 0x50) | kind);
}

int kbd_driver_load(const uint8_t* file_name) {
  int h = -1;
  if (err_catch([&] { h = path_open(file_name, PF_O_READ); }) != 0 || h < 0) return 0;
  long length = pf_seek(h, 0, SEEK_END);
  if (length < IMAGE_MIN || length > IMAGE_MAX) {
    pf_close(h);
    return 0;
  }
  auto* block = static_cast<uint8_t*>(mem_raw_alloc(static_cast<uint32_t>(length - 240)));
  if (!block) {
    pf_close(h);
    pf_con_puts(reinterpret_cast<const uint8_t*>("No memory for keyboard driver\n"));
    pf_exit(1);
  }
  uint32_t loaded = static_cast<uint32_t>(length - 256);
  bool read_ok = false;
  ErrorCode e = err_catch([&] {
    if (pf_seek(h, 256, SEEK_SET) != 256) return;
    uint32_t got = 0;
    while (got < loaded) {
      long n = pf_read(h, block + got, static_cast<long>(loaded - got));
      if (n <= 0) return;
      got += static_cast<uint32_t>(n);
    }
    read_ok = true;
  });
  pf_close(h);
  bool good = e == 0 && read_ok && block[0] == 'K' && block[1] == 'D' && block[2] == 'd' &&
              block[loaded - 2] == 'K' && block[loaded - 1] == 'D' &&
              export_table_walk(block, loaded, [](const char*, uint16_t) { return false; });
  if (!good) {
    mem_raw_free(block);
    return 0;
  }
  // The driver is bound once and stays for the run: an image loaded before is replaced.
  if (kbd_drv.image && mem_block_in_use(kbd_drv.image)) mem_raw_free(kbd_drv.image);
  kbd_drv.image = block;
  kbd_drv.image_length = loaded;
  kbd_drv.image_segment = IMAGE_SEGMENT;
  return 1;
}

bool kbd_driver_lookup(const char* name, uint32_t* far_address) {
  if (!kbd_drv.image || !name) return false;
  bool found = false;
  export_table_walk(kbd_drv.image, kbd_drv.image_length, [&](const char* entry, uint16_t offset) {
    if (std::strcmp(entry, name) != 0) return false;
    if (far_address) *far_address = static_cast<uint32_t>(kbd_drv.image_segment) << 16 | offset;
    found = true;
    return true;
  });
  return found;
}

void kbd_driver_bind() {
  for (int k = 0; k < KBD_ENTRY_COUNT; k++)
    kbd_drv.bound_from_image[k] = kbd_driver_lookup(kbd_entry_names[k], nullptr);
  // Every name binds our own native entry: the image's code is never run, so an exported
  // entry and a missing one behave alike; the record says which ones the file offered.
  // The data cells the file exports need no filling: the entries read this record.
  kbd_drv.entries = builtin_entries;
  bind_outside_entries();
  kbd_drv.entries.init_kd();
}

void kbd_driver_start(const uint8_t* file_name, bool russian_layout_switching) {
  if (!russian_layout_switching) kbd_drv.f9 = 0;
  bool failed = file_name && file_name[0] && !kbd_driver_load(file_name);
  kbd_driver_bind();
  if (!failed) return;
  disp_beep();
  disp_question_message(kbd_driver_fallback_text);
  kbd_get_key();
}

int32_t key_timeout_arm(uint16_t n) {
  // 300 n passes 16 bits from n = 219 on: the span is held in 32.
  uint32_t span = 300u * n;
  uint32_t deadline = pf_clock_hundredths() + span;
  kbd_drv.key_timeout = n;
  kbd_drv.key_deadline = deadline > DAY_LAST_HUNDREDTH ? DAY_LAST_HUNDREDTH : deadline;
  kbd_drv.key_due = pf_clock_monotonic() + span;
  return static_cast<int32_t>(span);
}

bool kbd_timeout_due() {
  const KbdDriverState& d = kbd_drv;
  return d.key_timeout != 0 && (d.key_deadline == 0 || pf_clock_monotonic() >= d.key_due);
}

KeyCode kbd_read_timed() {
  KbdDriverState& d = kbd_drv;
  if (d.key_timeout == 0) return d.entries.inp_key();
  // A deadline cleared by a wait that a time-out ended (0) has passed at once: the waits of
  // an application that lets time-outs end them fall through one after the other until it
  // arms the time-out again.
  vs_state.break_prompt_on = false;
  for (uint32_t polls = 0;; polls++) {
    if (kbd_timeout_due()) {
      status_show_clock();
      key_timeout_arm(d.key_timeout);
      vs_state.break_prompt_on = true;
      d.last_scan = 0;
      return KEY_TIMER;
    }
    // DOS's console status: a Ctrl-Break is noticed here, and with the question off it is
    // passed over.
    if (pf_console_check()) break_handler();
    if (d.entries.equ_bkey(1) != 0) break;
    // On the real clock the poll rests now and then instead of spinning the processor.
    if (!pf_clock_is_virtual() && polls % 8 == 7) pf_delay(1);
  }
  vs_state.break_prompt_on = true;
  return d.entries.inp_key();
}
