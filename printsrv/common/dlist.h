// The display list "prg.run" that vek writes and vekband reads: its opcodes, the header layout
// and the number of words each record carries. The byte layout is described in
// printsrv/vek/dlist.cpp, which writes it.
#pragma once
#include <cstdint>

inline constexpr int DL_HEADER_SIZE = 30;
inline constexpr char DL_TAG[10] = {'V', 'R', 'D', 'N', '$', 'O', 'K', 'T', 'A', 0};
inline constexpr const char* DL_FILE_NAME = "prg.run";

// Header word offsets (bytes).
enum : int {
  DL_H_PRINTER = 10, DL_H_QUALITY = 12, DL_H_LANDSCAPE = 14, DL_H_BACKGROUND = 16,
  DL_H_DIALOG = 18, DL_H_FOREGROUND = 20, DL_H_X1 = 22, DL_H_Y1 = 24, DL_H_X2 = 26, DL_H_Y2 = 28,
};

// The opcode of a record is the index of its letter in "AIRLPMBCGQSUXHONVWYZTF"; 22 is the
// colour reassignment record of the -F file.
enum DlOpcode : int16_t {
  DL_ARC = 0,        // A: x, y, rx, ry, a1, a2, style
  DL_PIE = 1,        // I: x, y, rx, ry, a1, a2, style, fill, style1, style2
  DL_RECT = 2,       // R: x1, y1, x2, y2, fill, style
  DL_LINE = 3,       // L: x, y, style
  DL_POINT = 4,      // P: x, y
  DL_MOVE = 5,       // M: x, y
  DL_FILL_COLOUR = 6,  // B: colour
  DL_COLOUR = 7,     // C: colour
  DL_GSET = 8,       // G: value
  DL_PATTERN = 9,    // Q: pattern
  DL_STYLE = 10,     // S: style
  DL_FONT = 11,      // U: never written
  DL_WRITE_MODE = 12,  // X: mode
  DL_CHAR = 13,      // H: never written (the glyph goes out as M and L records)
  DL_POLYGON = 14,   // O: n, n x (x, y, style), fill
  DL_USER_PATTERN = 15,  // N: k, 16 rows
  DL_WINDOW = 16,    // V: never written
  DL_UNWINDOW = 17,  // W: never written
  DL_PUSH = 18,      // Y: never written
  DL_POP = 19,       // Z: never written
  DL_TEXT = 20,      // T: x, y, dir, len, wid, hgt, count, count x (op, x, y)
  DL_SKIP = 21,      // F: never written
  DL_RECOLOUR = 22,  // a, b: colour a printed with the pattern of colour b
};
inline constexpr int DL_OPCODE_COUNT = 23;

// Words after the opcode for the records of fixed size; -1 for O and T, whose size follows
// from their counts.
inline constexpr int8_t dl_record_words[DL_OPCODE_COUNT] = {
    7, 10, 6, 3, 2, 2, 1, 1, 1, 1, 1, 0, 1, 0, -1, 17, 0, 0, 0, 0, -1, 0, 2};
