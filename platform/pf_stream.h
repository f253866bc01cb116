// Buffered streams over handles, DOS text and binary modes: text streams write CR LF for a line
// end and read CR LF (or LF) as one, and a 1Ah byte ends a text file on reading.
#pragma once
#include <cstddef>
#include <cstdint>

struct PfStream;  // opaque

// Modes as the C run-time spelled them: "rt" "wt" "at" "r+t" and "rb" "wb" "ab" "r+b"
// ("r" alone is text). Null on failure, with pf_last_error() set.
PfStream* pf_fopen(const char* dos_name, const char* mode);
PfStream* pf_fdopen(int handle, const char* mode);  // the stream owns the handle
int pf_fclose(PfStream* s);                          // 0, or -1 when the last flush failed
int pf_getc(PfStream* s);                            // byte or -1 at end / error
// Reads a line of at most n-1 bytes into buf, keeping the '\n' (text mode turns CR LF into
// '\n'); null at end of file.
uint8_t* pf_gets(uint8_t* buf, size_t n, PfStream* s);
size_t pf_fread(void* buf, size_t n, PfStream* s);
size_t pf_fwrite(const void* buf, size_t n, PfStream* s);  // short count on an error
int pf_puts(const uint8_t* text, PfStream* s);             // NUL-terminated; -1 on an error
int pf_putc(int c, PfStream* s);
int pf_fflush(PfStream* s);
long pf_ftell(PfStream* s);
int pf_fseek(PfStream* s, long offset, int whence);
bool pf_feof(PfStream* s);
bool pf_ferror(PfStream* s);
int pf_fileno(PfStream* s);
