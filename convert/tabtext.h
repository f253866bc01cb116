// The table text file (TableTextFile): a reader of its size line, strings and numbers over a
// text stream, and the cell forms it is written in. Needs only the platform; used by TABIMP,
// TABEXP and the runtime's table exchange (ops/vo_tabtext.cpp), so all read and write alike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pf_stream.h"

inline constexpr int TTF_END = -1;       // the end of the file as a character
inline constexpr uint8_t TTF_QUOTE = '"';
inline constexpr uint8_t TTF_CELL_END = ',';
inline constexpr uint8_t TTF_END_LINE = '#';

struct TtfReader {
  PfStream* in;
  int current;       // the character ttf_skip_blanks stopped at; TTF_END at the end
  int back[4];       // characters put back, the next one to read last
  int back_count;
};

void ttf_reader_init(TtfReader* r, PfStream* in);
int ttf_getc(TtfReader* r);                 // a character, or TTF_END
void ttf_ungetc(TtfReader* r, int c);       // TTF_END is not put back
// Takes characters until one above ' ' (blanks, line ends and control characters are
// skipped) and keeps it as the current character, which it returns; TTF_END at the end.
int ttf_skip_blanks(TtfReader* r);

enum TtfQuoted { TTF_CLOSED, TTF_UNCLOSED, TTF_TOO_LONG };
// Called after the opening double quote: collects up to a double quote not followed by
// another one (two in a row stand for one) and puts back the character after the closing
// quote. More than max characters is TTF_TOO_LONG. buf holds max + 1 bytes; *len gets the
// count, and buf[*len] is 0.
TtfQuoted ttf_read_quoted(TtfReader* r, uint8_t* buf, size_t max, size_t* len);
// A decimal number as "%lf" reads it: white space first, then the longest prefix the
// system's number syntax takes (num_scan); the character after it is put back. False when
// there is none, or it lies beyond the doubles.
bool ttf_read_number(TtfReader* r, double* x);
// An integer as "%d" reads it: white space, a sign, digits (held to the 32-bit range).
bool ttf_read_integer(TtfReader* r, long* v);
// The integer "[blanks][sign]digits" that s (n bytes) begins with, as atol reads it: 0 when
// no digit follows; held to +-2^53.
long ttf_integer_prefix(const uint8_t* s, size_t n);
// The size line: rows and columns.
bool ttf_read_size_line(TtfReader* r, long* rows, long* columns);

// Cell forms. Each returns the length written; buf gets no zero byte.
// A number with 15 significant digits (NUM_TEXT_MAX bytes at most).
size_t ttf_format_number(uint8_t* buf, double x);
// A string between double quotes, each double quote in it doubled; 0 when it would not fit
// into cap bytes.
size_t ttf_format_string(uint8_t* buf, size_t cap, const uint8_t* s, size_t n);
// The size line without its line end: "%d %d".
size_t ttf_format_size_line(uint8_t* buf, long rows, long columns);  // buf of 48 bytes
