// Buffered streams over DOS handles, in the C run-time's text and binary modes: text writes
// CR LF for '\n', reads CR LF or LF as '\n', and stops at 1Ah. Every layer that reads or
// writes lines (texts, table text files, line output, file search) uses these streams.
#include "platform/pf_stream.h"

#include <cstring>

#include "platform/pf_file.h"

namespace {
inline constexpr size_t STREAM_BUF = 4096;
inline constexpr uint8_t DOS_EOF = 0x1A;
enum : uint8_t { ST_IDLE, ST_READING, ST_WRITING };
}  // namespace

struct PfStream {
  int handle;
  bool text, can_read, can_write, append;
  uint8_t state;
  bool eof, error;
  size_t pos, len;  // reading: next byte and end of the bytes read; writing: len bytes pending
  uint8_t buf[STREAM_BUF];
};

namespace {

struct Mode {
  char kind;  // 'r' 'w' 'a'
  bool plus, text;
};

bool parse_mode(const char* m, Mode& out) {
  if (!m || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a')) return false;
  out = Mode{m[0], false, true};
  for (const char* p = m + 1; *p; p++) {
    if (*p == '+') out.plus = true;
    else if (*p == 'b') out.text = false;
    else if (*p == 't') out.text = true;
    else return false;
  }
  return true;
}

PfStream* make_stream(int handle, const Mode& m) {
  auto* s = new PfStream;
  s->handle = handle;
  s->text = m.text;
  s->can_read = m.kind == 'r' || m.plus;
  s->can_write = m.kind != 'r' || m.plus;
  s->append = m.kind == 'a';
  s->state = ST_IDLE;
  s->eof = s->error = false;
  s->pos = s->len = 0;
  return s;
}

// Writes the pending bytes; on a failure the stream keeps its error mark and drops them, so
// that the caller learns of the loss (pf_ferror, pf_fclose) rather than writing on past it.
bool flush_pending(PfStream* s) {
  if (s->state != ST_WRITING) return !s->error;
  size_t n = s->len;
  s->len = 0;
  s->state = ST_IDLE;
  if (n == 0) return !s->error;
  if (s->append && pf_seek(s->handle, 0, SEEK_END) < 0) {
    s->error = true;
    return false;
  }
  // Marked failed while the write runs: a critical-error hook that raises leaves a stream
  // whose close reports the loss.
  bool was = s->error;
  s->error = true;
  long w = pf_write(s->handle, s->buf, static_cast<long>(n));
  if (w != static_cast<long>(n)) return false;
  s->error = was;
  return !was;
}

// Gives back the bytes read ahead, so that the handle stands at the stream's position.
bool drop_read_ahead(PfStream* s) {
  if (s->state != ST_READING) return true;
  long back = static_cast<long>(s->len - s->pos);
  s->state = ST_IDLE;
  s->pos = s->len = 0;
  return back == 0 || pf_seek(s->handle, -back, SEEK_CUR) >= 0;
}

bool fill(PfStream* s) {
  if (s->state == ST_WRITING && !flush_pending(s)) return false;
  long r = pf_read(s->handle, s->buf, STREAM_BUF);
  s->pos = 0;
  s->len = r > 0 ? static_cast<size_t>(r) : 0;
  s->state = ST_READING;
  if (r < 0) s->error = true;
  if (r == 0) s->eof = true;
  return r > 0;
}

int raw_getc(PfStream* s) {
  if (s->state == ST_READING && s->pos < s->len) return s->buf[s->pos++];
  if (s->eof || s->error || !fill(s)) return -1;
  return s->buf[s->pos++];
}

int text_getc(PfStream* s) {
  int c = raw_getc(s);
  if (c == DOS_EOF) {
    s->pos--;  // stays unread: the file ends here for every later read too
    s->eof = true;
    return -1;
  }
  if (c != '\r') return c;
  int next = raw_getc(s);
  if (next == '\n') return '\n';
  if (next >= 0) s->pos--;  // a CR alone stays a CR
  return '\r';
}

bool put_byte(PfStream* s, uint8_t b) {
  if (s->len == STREAM_BUF) {
    s->state = ST_WRITING;
    if (!flush_pending(s)) return false;
  }
  s->state = ST_WRITING;
  s->buf[s->len++] = b;
  return true;
}

bool begin_write(PfStream* s) {
  if (!s->can_write || s->error) {
    s->error = true;
    return false;
  }
  if (s->state == ST_READING && !drop_read_ahead(s)) {
    s->error = true;
    return false;
  }
  return true;
}

bool begin_read(PfStream* s) {
  if (!s->can_read) {
    s->error = true;
    return false;
  }
  if (s->state == ST_WRITING && !flush_pending(s)) return false;
  return true;
}

// The end mark of a text file that is appended to: the C run-time cut it off so that the new
// lines do not hide behind it.
void cut_trailing_eof(int handle) {
  long n = pf_file_length(handle);
  if (n <= 0 || pf_seek(handle, n - 1, SEEK_SET) < 0) return;
  uint8_t last = 0;
  if (pf_read(handle, &last, 1) == 1 && last == DOS_EOF) pf_set_size(handle, n - 1);
  pf_seek(handle, 0, SEEK_END);
}

}  // namespace

PfStream* pf_fopen(const char* dos_name, const char* mode) {
  Mode m;
  if (!parse_mode(mode, m)) return nullptr;
  int h = -1;
  switch (m.kind) {
    case 'r':
      h = pf_open(dos_name, m.plus ? PF_O_RDWR : PF_O_READ);
      break;
    case 'w':
      h = pf_create(dos_name);
      break;
    case 'a':
      h = pf_open(dos_name, PF_O_RDWR);
      if (h < 0 && pf_last_error() == PF_E_ACCESS && !m.plus) h = pf_open(dos_name, PF_O_WRITE);
      if (h < 0 && pf_last_error() == PF_E_NOT_FOUND) h = pf_create(dos_name);
      if (h >= 0 && m.text) cut_trailing_eof(h);
      break;
  }
  if (h < 0) return nullptr;
  return make_stream(h, m);
}

PfStream* pf_fdopen(int handle, const char* mode) {
  Mode m;
  if (handle < 0 || !parse_mode(mode, m)) return nullptr;
  return make_stream(handle, m);
}

int pf_fclose(PfStream* s) {
  if (!s) return -1;
  // Released even when the critical-error hook raises during the last flush: the caller's
  // trap must not find the stream half closed.
  struct Release {
    PfStream* s;
    ~Release() {
      pf_close(s->handle);
      delete s;
    }
  } release{s};
  bool ok = flush_pending(s);
  return ok && !s->error ? 0 : -1;
}

int pf_getc(PfStream* s) {
  if (!begin_read(s)) return -1;
  return s->text ? text_getc(s) : raw_getc(s);
}

uint8_t* pf_gets(uint8_t* buf, size_t n, PfStream* s) {
  if (n == 0 || !begin_read(s)) return nullptr;
  size_t i = 0;
  while (i + 1 < n) {
    int c = s->text ? text_getc(s) : raw_getc(s);
    if (c < 0) break;
    buf[i++] = static_cast<uint8_t>(c);
    if (c == '\n') break;
  }
  buf[i] = 0;
  return i == 0 ? nullptr : buf;
}

size_t pf_fread(void* buf, size_t n, PfStream* s) {
  if (!begin_read(s)) return 0;
  auto* p = static_cast<uint8_t*>(buf);
  size_t i = 0;
  while (i < n) {
    if (!s->text && s->state == ST_READING && s->pos < s->len) {
      size_t k = s->len - s->pos < n - i ? s->len - s->pos : n - i;
      std::memcpy(p + i, s->buf + s->pos, k);
      s->pos += k;
      i += k;
      continue;
    }
    int c = s->text ? text_getc(s) : raw_getc(s);
    if (c < 0) break;
    p[i++] = static_cast<uint8_t>(c);
  }
  return i;
}

size_t pf_fwrite(const void* buf, size_t n, PfStream* s) {
  if (!begin_write(s)) return 0;
  const auto* p = static_cast<const uint8_t*>(buf);
  for (size_t i = 0; i < n; i++) {
    if (s->text && p[i] == '\n' && !put_byte(s, '\r')) return i;
    if (!put_byte(s, p[i])) return i;
  }
  return n;
}

int pf_puts(const uint8_t* text, PfStream* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(text));
  return pf_fwrite(text, n, s) == n ? 0 : -1;
}

int pf_putc(int c, PfStream* s) {
  uint8_t b = static_cast<uint8_t>(c);
  return pf_fwrite(&b, 1, s) == 1 ? b : -1;
}

int pf_fflush(PfStream* s) {
  if (s->state == ST_WRITING) return flush_pending(s) ? 0 : -1;
  return s->error ? -1 : 0;
}

long pf_ftell(PfStream* s) {
  long at = pf_seek(s->handle, 0, SEEK_CUR);
  if (at < 0) return -1;
  if (s->state == ST_READING) return at - static_cast<long>(s->len - s->pos);
  if (s->state == ST_WRITING) {
    if (s->append) at = pf_file_length(s->handle);
    return at + static_cast<long>(s->len);
  }
  return at;
}

int pf_fseek(PfStream* s, long offset, int whence) {
  if (s->state == ST_WRITING && !flush_pending(s)) return -1;
  if (whence == SEEK_CUR && s->state == ST_READING) offset -= static_cast<long>(s->len - s->pos);
  s->state = ST_IDLE;
  s->pos = s->len = 0;
  s->eof = false;
  return pf_seek(s->handle, offset, whence) < 0 ? -1 : 0;
}

bool pf_feof(PfStream* s) { return s->eof; }
bool pf_ferror(PfStream* s) { return s->error; }
int pf_fileno(PfStream* s) { return s->handle; }
