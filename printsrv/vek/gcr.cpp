// The G-code reader of vek: lines of the picture file, the comma-separated tokens that run on
// across line ends, the command letters and the raw text of T. The translator (trn) pulls
// every command and argument through here.
#include <cstring>

#include "platform/pf_file.h"
#include "printsrv/vek/vek.h"

namespace {

int gcr_getc(GcodeReader& rd) {
  if (rd.buf_pos >= rd.buf_len) {
    if (rd.file < 0) return -1;
    long n = pf_read(rd.file, rd.buf, sizeof rd.buf);
    if (n <= 0) return -1;
    rd.buf_len = static_cast<int>(n);
    rd.buf_pos = 0;
  }
  return rd.buf[rd.buf_pos++];
}

int gcr_peekc(GcodeReader& rd) {
  int c = gcr_getc(rd);
  if (c >= 0) rd.buf_pos--;
  return c;
}

void gcr_copy_token(uint8_t* dest, const uint8_t* src, int n) {
  if (n > GCR_TOKEN_MAX) n = GCR_TOKEN_MAX;  // longer tokens keep their first 19 characters
  std::memcpy(dest, src, static_cast<size_t>(n));
  dest[n] = 0;
}

int gcr_attach(GcodeReader& rd, int handle) {
  rd.file = handle;
  rd.buf_len = rd.buf_pos = 0;
  rd.position = 0;
  rd.line_number = 0;
  rd.flags = 0;
  rd.ended = false;
  if (!gcr_read_line(rd)) {
    rd.flags |= 2;
    return 2;
  }
  return 0;
}

}  // namespace

void gcr_reset(GcodeReader& rd) {
  std::memset(&rd, 0, sizeof rd);
  rd.file = -1;
  rd.flags = 1;
  rd.ended = true;
}

void gcr_close(GcodeReader& rd) {
  if (rd.file >= 0) pf_close(rd.file);
  rd.file = -1;
}

int gcr_open(GcodeReader& rd, const char* dos_name) {
  rd.pushed = false;
  gcr_close(rd);
  int h = pf_open(dos_name, PF_O_READ);
  if (h < 0) {
    rd.flags = 1;
    rd.ended = true;
    return 1;
  }
  if (pf_file_length(h) == 0) {
    pf_close(h);
    rd.flags = 1;
    rd.ended = true;
    return 3;
  }
  return gcr_attach(rd, h);
}

// A line ends at CR, LF or 1Ah. CR LF and a lone LF both count as one line end (files edited
// on Linux have no CR); 1Ah ends the text as it ends every DOS text file. A line longer than
// GCR_LINE_MAX characters goes on as the next line, so that nothing of it is lost. An empty line ends
// the picture text for good: commands after it are never read.
bool gcr_read_line(GcodeReader& rd) {
  rd.first_token = true;
  rd.line_number = static_cast<int16_t>(rd.line_number + 1);
  rd.position = 0;
  rd.length = 0;
  rd.line[0] = 0;
  if (rd.ended) return false;
  int c = -1;
  while (rd.length < GCR_LINE_MAX) {
    c = gcr_getc(rd);
    if (c < 0 || c == '\r' || c == '\n' || c == 0x1A) break;
    rd.line[rd.length++] = static_cast<uint8_t>(c);
  }
  rd.line[rd.length] = 0;
  if (rd.length == GCR_LINE_MAX) {
    int next = gcr_peekc(rd);
    if (next == '\r' || next == '\n' || next == 0x1A) c = gcr_getc(rd);
    else if (next < 0) c = -1;
    else c = 0;  // the line goes on
  }
  if (c == '\r' && gcr_peekc(rd) == '\n') gcr_getc(rd);
  if (c < 0 || c == 0x1A) rd.ended = true;
  if (rd.length == 0) {
    rd.ended = true;
    return false;
  }
  return true;
}

bool gcr_next_token(GcodeReader& rd, uint8_t* dest) {
  if (rd.pushed) {
    rd.pushed = false;
    std::memcpy(dest, rd.push_back, sizeof rd.push_back);
    return true;
  }
  for (;;) {
    while (rd.position < rd.length && rd.line[rd.position] == ',') rd.position++;
    if (rd.position < rd.length) {
      int start = rd.position;
      int end = start;
      while (end < rd.length && rd.line[end] != ',') end++;
      gcr_copy_token(dest, rd.line + start, end - start);
      rd.position = end + 1;
      rd.first_token = false;
      return true;
    }
    if (!gcr_read_line(rd)) return false;
  }
}

// The text of T is taken raw from the current line, commas included; it never runs on to the
// next line. The tokens that the text covered are then passed over, within this line only.
int gcr_take_text(GcodeReader& rd, int n, uint8_t* dest) {
  int start = rd.position < rd.length ? rd.position : rd.length;
  int avail = rd.length - start;
  if (n < 0) n = 0;
  if (n > avail) n = avail;
  std::memcpy(dest, rd.line + start, static_cast<size_t>(n));
  dest[n] = 0;
  int q = start;
  while (q < start + n) {
    while (q < rd.length && rd.line[q] == ',') q++;
    if (q >= rd.length) break;
    while (q < rd.length && rd.line[q] != ',') q++;
    q++;
  }
  rd.position = q < rd.length ? q : rd.length;
  return n;
}

int gcr_next_command(GcodeReader& rd) {
  uint8_t tok[GCR_TOKEN_MAX + 1];
  for (;;) {
    if (!gcr_next_token(rd, tok)) return GCR_END;
    if (tok[0] != '@') break;
    if (!gcr_read_line(rd)) return GCR_END;  // a comment takes the rest of its line
  }
  std::memcpy(rd.command_text, tok, sizeof tok);
  if (tok[1] != 0) {
    std::memcpy(rd.push_back, tok + 1, sizeof tok - 1);
    rd.push_back[GCR_TOKEN_MAX] = 0;
    rd.pushed = true;
  }
  return tok[0];
}
