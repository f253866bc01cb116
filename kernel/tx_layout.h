// Text layout of module TX: paragraphs refilled between the margins with Russian hyphenation
// and justification, pages with page-number and header lines under the layout directives,
// the contents list, moves by pages and headings. Called by the text editor and `Формат`.
#pragma once
#include <cstdint>

#include "kernel/tx_text.h"

inline constexpr uint8_t TXT_FORM_FEED = 0x0C;
// Lines are built up to this column; a longer word is cut there.
inline constexpr int TXT_LAYOUT_COLUMNS = 250;

void txt_fix_margins(TextObject* text);
void txt_margins_from_paragraph(TextObject* text);
void txt_select_paragraph(TextObject* text);
// The paragraph at the cursor, or the marked line block; the number of lines produced.
int txt_reformat_paragraph(TextObject* text, bool keep_cursor);
// The refill itself over the marked line block (check TX 90 without one): the first line from
// first_column, the others from other_column. The editor's word wrap calls it directly.
int txt_reflow_block(TextObject* text, int first_column, int other_column);
void txt_reformat_all(TextObject* text);
void txt_paginate(TextObject* text, const uint8_t* header);
void txt_remove_page_breaks(TextObject* text, const uint8_t* header);
int txt_remove_break_here(TextObject* text, bool form_feed_second, const uint8_t* header);
int txt_next_page(TextObject* text, int direction);
bool txt_is_heading(const TextObject* text);
int txt_next_heading(TextObject* text, int direction);
int txt_build_contents(TextObject* text, TextObject* target);

// A break before position i of a line buffer whose characters occupy [start, end); nothing
// outside that range is read.
bool txt_can_hyphenate(const uint8_t* line, int start, int end, int i);
// A line that begins with 0xFF and a byte that is no attribute escape.
bool txt_line_is_directive(const uint8_t* line);
