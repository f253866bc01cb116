// The terminal's key decoder: the bytes a terminal sends (xterm and the common terminals'
// escape sequences, UTF-8 text) become BIOS key events {scan code, character, shift flags};
// Ctrl-C is Ctrl-Break. Its pump replaces the interim plain pump of the terminal front end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pf_keys.h"

// What one decoded input gives: a key event, or a Ctrl-Break.
struct PfTermKey {
  bool is_break;
  PfKeyEvent key;
};

// Bytes of a sequence that has not ended yet.
inline constexpr int PF_TERMKEYS_PENDING = 64;
struct PfTermKeys {
  uint8_t pending[PF_TERMKEYS_PENDING];
  int count;
};

void pf_termkeys_reset(PfTermKeys& d);
// Decodes what the bytes complete; an unfinished sequence (a lone ESC among them) waits in d.
void pf_termkeys_feed(PfTermKeys& d, const uint8_t* bytes, size_t n, std::vector<PfTermKey>& out);
// No more bytes came for a while: what waits is taken as typed (a lone ESC is the Esc key,
// ESC and a character Alt with it).
void pf_termkeys_idle(PfTermKeys& d, std::vector<PfTermKey>& out);

// The pump (pf_set_key_pump): draws the screen before it waits and now and then while a
// program polls, reads the terminal and pushes the decoded keys.
void pf_termkeys_pump(bool block);
// Makes pf_termkeys_pump the key pump when the terminal front end is active.
void pf_termkeys_install();
