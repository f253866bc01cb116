// The text object: a header with margins, page settings, block marks and a cursor over a
// doubly linked list of lines with font and underline escapes. Used by the editor, the text
// layout, the frames, the formula compiler and printer, and the text, table and record operations.
#pragma once
#include <cstddef>
#include <cstdint>

// One line: one heap block holding this header followed by the NUL-terminated characters
// (with attribute escapes); txt_line_text gives them.
struct TextLine {
  TextLine* prev;  // the line before, or null
  TextLine* next;  // the line after, or null
  uint8_t indent;  // leading blanks, kept out of the text
};
inline uint8_t* txt_line_text(TextLine* line) {
  return reinterpret_cast<uint8_t*>(line) + sizeof(TextLine);
}
inline const uint8_t* txt_line_text(const TextLine* line) {
  return reinterpret_cast<const uint8_t*>(line) + sizeof(TextLine);
}

inline constexpr uint8_t TXT_KIND = 6;             // first byte of a live text; 0 once freed
inline constexpr uint8_t TXT_FLAG_DOCUMENT = 0x01;  // the editor wraps words
inline constexpr uint8_t TXT_FLAG_JUSTIFY = 0x02;
inline constexpr uint8_t TXT_FLAG_HYPHENATE = 0x04;
inline constexpr uint8_t TXT_FLAG_NEW = 0x80;       // new texts and dialogue texts
inline constexpr uint8_t TXT_BLOCK_NONE = 0, TXT_BLOCK_LINES = 1, TXT_BLOCK_COLUMNS = 2;

inline constexpr int TXT_LINE_MAX = 255;  // visible characters of a line
inline constexpr int TXT_PACK_MAX = 512;  // bytes a packed line may take
// Buffers: unpacked characters or attributes of a line, and a packed line, each with its NUL.
inline constexpr size_t TXT_UNPACK_SIZE = TXT_LINE_MAX + 1;
inline constexpr size_t TXT_PACK_SIZE = TXT_PACK_MAX + 1;

// Attribute byte: font slot in bits 0-2, underline in bit 3.
inline constexpr uint8_t TXT_ATTR_FONT = 0x07, TXT_ATTR_UNDERLINE = 0x08;
inline constexpr uint8_t TXT_ESC = 0xFF;

// The header; the kind byte comes first, so that a formula slot can tell a text (6) from a
// compiled formula (10) by its first byte.
struct TextObject {
  uint8_t kind;             // TXT_KIND
  uint8_t flags;            // TXT_FLAG_*; 0x87 in new texts
  uint8_t page_length;      // lines per page; 60
  uint16_t text_width;      // 0, or right margin - left margin + 1 (txt_fix_margins)
  uint8_t block_mode;       // TXT_BLOCK_*
  int16_t column;           // cursor column from the line start, indent included
  int16_t window_row;       // editor window row of the cursor line
  TextLine* line_before;    // line before the cursor, null at the start
  TextLine* line_at;        // line at the cursor, null after the last line
  int16_t cursor_line;      // from 0
  int16_t line_count;
  int16_t block_extent;     // cursor line minus the block's anchor line
  uint8_t typing_attr;      // attribute of typed characters
  uint8_t block_end_column; // other column of a column block
  uint8_t horizontal_offset;
  uint8_t left_margin;      // 0
  uint8_t right_margin;     // 70; 5..250
  uint8_t spare;            // stored with the header, read by nothing
  int8_t indent;            // first-line indent relative to the left margin; 5
  uint8_t line_spacing;     // tenths of a line; 15
  int16_t first_page;       // 1
};

// Settings of the text module shared by every text (the editor and `Параметр` change them).
struct TextState {
  bool strip_leading;   // the next line prepared turns leading blanks into its indent
  bool strip_trailing;  // ... and drops trailing blanks and a final escape; both on again after
  bool insert_mode;     // column blocks shift the rest of a line (on by default)
  bool ignore_case;     // txt_search and txt_replace_here compare upper-cased
  bool hyphen_join;     // txt_next_token joins a word hyphenated at the line end
};
extern TextState txt_state;
void txt_state_reset();  // the defaults: strip both, insert, case-sensitive, no joining

// Text and cursor.
void txt_init(TextObject* text);
TextObject* txt_new(const uint8_t* first_line);  // null: an empty text
TextObject* txt_clone(TextObject* text);
void txt_clear(TextObject* text);
void txt_free(TextObject* text);                  // null does nothing
bool txt_has_prev(const TextObject* text);
bool txt_has_current(const TextObject* text);
bool txt_has_text(const TextObject* text);
int16_t txt_cursor_line(const TextObject* text);
int16_t txt_line_count(const TextObject* text);
int txt_line_indent(const TextObject* text);
void txt_set_line_indent(TextObject* text, int indent);
int txt_line_length(const TextObject* text);
int txt_next(TextObject* text);  // 1 moved, 0 not possible
int txt_prev(TextObject* text);
int txt_move(TextObject* text, int n);  // signed lines moved; -32767 start, 32767 end
int txt_goto_line(TextObject* text, int k);

// Lines. Strings are NUL-terminated with escapes; character and attribute buffers hold one
// byte per character, the characters NUL-terminated.
void txt_insert_line(TextObject* text, int indent, const uint8_t* s);
void txt_replace_line(TextObject* text, int indent, const uint8_t* s);
void txt_insert_line_attrs(TextObject* text, int indent, const uint8_t* chars, const uint8_t* attrs);
void txt_replace_line_attrs(TextObject* text, int indent, const uint8_t* chars, const uint8_t* attrs);
int txt_pack_attrs(const uint8_t* chars, const uint8_t* attrs, uint8_t* out);  // out: TXT_PACK_SIZE
// chars and attrs: TXT_UNPACK_SIZE each; returns the number of characters.
int txt_unpack_attrs(const uint8_t* line, uint8_t* chars, uint8_t* attrs);
int txt_get_line(const TextObject* text, uint8_t* chars, uint8_t* attrs);
int txt_visible_length(const uint8_t* s);  // characters of a string, escapes not counted
int txt_cut_lines(TextObject* text, int n, TextObject* target);

// Blocks.
void txt_block_normalize(TextObject* text);
int txt_block_width(TextObject* text);
void txt_block_copy(TextObject* text, TextObject* target, bool move, bool as_lines);
enum TxtAttrFunction : uint8_t { TXT_ATTR_SET, TXT_ATTR_TOGGLE_UNDERLINE, TXT_ATTR_TOGGLE_FONT0, TXT_ATTR_TOGGLE_FONT1 };
void txt_block_apply_attr(TextObject* text, TxtAttrFunction function, uint8_t argument);

// Search and replace; tokens.
int txt_search(TextObject* text, const uint8_t* s);  // column + 1 of the match, or 0
int txt_replace_here(TextObject* text, const uint8_t* old_s, const uint8_t* new_s);  // 1 or 0
void txt_set_hyphen_join(bool on);
// The next token from the cursor, packed into out (TXT_PACK_SIZE); its length, 0 past the end.
int txt_next_token(TextObject* text, uint8_t* out);
