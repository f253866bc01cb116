// The formatting and string module: value formatting and day numbers (the DisplayFormat byte
// turns doubles into text and typed text back into doubles; dates as day numbers, times as
// minutes, money as kopecks), and the formula operations on strings, keys, dialogues, sound,
// run-time settings and texts. Frame drawing and editing, the table view and editor and value
// conversion call the formatting; the operations are reached through the operation table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/tx_text.h"

// DisplayFormat: decimals or sub-format in bits 0-2, right alignment 08h, kind in bits 4-6,
// left alignment 80h (both or neither: centred).
inline constexpr uint8_t FMT_DECIMALS = 0x07;
inline constexpr uint8_t FMT_RIGHT = 0x08, FMT_LEFT = 0x80, FMT_ALIGN = 0x88;
inline constexpr uint8_t FMT_KIND = 0x70;
inline constexpr uint8_t FMT_GENERAL0 = 0x00, FMT_FIXED = 0x10, FMT_SCIENTIFIC = 0x20,
                         FMT_GENERAL = 0x30, FMT_TIME = 0x40, FMT_DATE = 0x50, FMT_PERCENT = 0x60,
                         FMT_MONEY = 0x70;
inline constexpr uint8_t FMT_NEW = 0xBF;  // new frames and cells: general, 8 digits, centred

// A formatted number without a field never passes 48 bytes; a field holds up to 255 visible
// characters with their escapes.
inline constexpr size_t FORMAT_NUMBER_SIZE = 64;
inline constexpr size_t FORMAT_FIELD_SIZE = TXT_PACK_SIZE;
inline constexpr int FORMAT_FIELD_MAX = TXT_LINE_MAX;

// Day numbers: day 0 is 17 September 1993, proleptic Gregorian.
using DayNumber = int32_t;
inline constexpr int32_t DAY_NUMBER_EPOCH = 727822;   // days from 1 January of year 1 to day 0
inline constexpr DayNumber DAY_UNREADABLE = -32767;   // 1 January 1904

struct FormatDate {
  int32_t day, month, year;
};

// The last converted date and split time, kept until the next conversion.
struct FormatState {
  FormatDate last_date;
  int32_t last_hours, last_minutes;
};
extern FormatState format_state;
void format_state_reset();

// Writes x by format f; width 0 the plain text (dest: FORMAT_NUMBER_SIZE bytes), width w > 0
// the text placed in a field of w characters (dest: FORMAT_FIELD_SIZE). Returns the length.
int format_number(uint8_t f, double x, uint8_t* dest, int width);
// Places a text with attribute escapes into a field of exactly w visible characters by the
// alignment bits a (dest: FORMAT_FIELD_SIZE; w is held to 0..255). Returns the length.
int format_align_field(uint8_t a, const uint8_t* text, uint8_t* dest, int width);
// The number typed as text for format f: times, dates and money by their own readings, any
// other kind the number the text begins with; 0 when there is none.
double format_parse_number(uint8_t f, const uint8_t* text);

// Start-up: frames and tables show their values in these formats, and a number frame being
// edited is read back through format_parse_number (the kernel's frame drawing and value hooks);
// the string, key, dialogue, sound, setting and text operations and && go into the operation
// table.
void vo_format_init();

// Settings and registers of the operations. Параметр -1 and -2 are the editor's search and
// replacement strings (edit_state), -4 and -6 the text module's insert mode and case switch
// (txt_state), -8 the macros' F9 switch (mac_state); the rest live here.
inline constexpr size_t FORMAT_REGISTER_SIZE = 256;  // 255 bytes and the NUL
struct FormatOpsState {
  bool keep_text_attributes = true;                  // Параметр -7, read by ТабТекст
  uint8_t string_register[FORMAT_REGISTER_SIZE] = {};  // Параметр -3
  TextObject* text_register = nullptr;               // Параметр -5; made empty on first use
};
extern FormatOpsState format_ops;
// Tests: the settings as a run starts (the old register text is not freed).
void format_ops_reset();
// The version text Статус (0, 1) gives.
extern const uint8_t* const format_version_text;

// A month outside 1..13 has no day count and gives DAY_UNREADABLE; day 0 is the last day of
// the month before, month 13 with day 0 is 31 December.
DayNumber date_to_day_number(int32_t day, int32_t month, int32_t year);
DayNumber today_day_number();
FormatDate day_number_to_date(DayNumber n);
int date_format(int sub_format, DayNumber n, uint8_t* dest);  // dest: FORMAT_NUMBER_SIZE
DayNumber date_parse(const uint8_t* text);
int time_format(int sub_format, int32_t minutes, uint8_t* dest);  // dest: FORMAT_NUMBER_SIZE
int32_t time_parse(const uint8_t* text);
int month_from_name(const uint8_t* word);    // 1..12, or 0
int quarter_from_name(const uint8_t* word);  // 2..5 (I..IV), or 0
