// Streams in text and binary modes: CR LF, 1Ah, append, positions, failed writes.
#include <cerrno>

#include "file_fixture.h"
#include "platform/pf_stream.h"

namespace {

using Streams = TempDrive;

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Reads until pf_gets returns null, which leaves the stream at its end; each entry keeps its
// newline.
std::vector<std::string> lines_of(PfStream* s) {
  std::vector<std::string> out;
  uint8_t buf[64];
  while (pf_gets(buf, sizeof buf, s)) out.emplace_back(reinterpret_cast<char*>(buf));
  return out;
}

using V = std::vector<std::string>;

TEST_F(Streams, TextWritesCrLfBinaryKeepsBytes) {
  PfStream* t = pf_fopen("t.txt", "wt");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0, pf_puts(u("a\nb\n"), t));
  EXPECT_EQ('c', pf_putc('c', t));
  EXPECT_EQ(0, pf_fclose(t));
  EXPECT_EQ("a\r\nb\r\nc", get("t.txt"));
  PfStream* b = pf_fopen("b.bin", "wb");
  ASSERT_NE(nullptr, b);
  // The fifth byte is the literal's own terminating zero, so this also shows that 1Ah and zero
  // bytes pass through.
  EXPECT_EQ(5u, pf_fwrite("a\nb\x1A", 5, b));
  EXPECT_EQ(0, pf_fclose(b));
  EXPECT_EQ(std::string("a\nb\x1A\0", 5), get("b.bin"));
}

TEST_F(Streams, TextReadsCrLfAndLfAndStopsAt1A) {
  // The literal is split because "\x1Aaf" would be read as one longer hex escape.
  put("in.txt", "a\r\nb\nc\rd\r\n\x1A" "after");
  PfStream* s = pf_fopen("IN.TXT", "rt");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ((V{"a\n", "b\n", "c\rd\n"}), lines_of(s));
  EXPECT_TRUE(pf_feof(s));
  EXPECT_EQ(-1, pf_getc(s));
  EXPECT_FALSE(pf_ferror(s));
  pf_fclose(s);
  s = pf_fopen("in.txt", "rb");
  char buf[64];
  // Binary mode delivers everything: ten bytes of lines, the 1Ah and the five of "after".
  EXPECT_EQ(16u, pf_fread(buf, sizeof buf, s));
  pf_fclose(s);
  // A CR LF split by the buffer's end is still one line end; a CR at the very end stays.
  put("big.txt", std::string(4095, 'x') + "\r\nz\r");
  // The CR is byte 4096 and the LF byte 4097, so a 4096-byte read ends between them.
  s = pf_fopen("big.txt", "r");
  std::string all;
  for (int c; (c = pf_getc(s)) >= 0;) all += static_cast<char>(c);
  EXPECT_EQ(std::string(4095, 'x') + "\nz\r", all);
  pf_fclose(s);
}

TEST_F(Streams, AppendCutsTheEndMarkAndWritesAtTheEnd) {
  put("log.txt", "x\r\n\x1A");
  PfStream* s = pf_fopen("log.txt", "at");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, pf_puts(u("y\n"), s));
  EXPECT_EQ(0, pf_fclose(s));
  // The 1Ah is gone; left in place, it would hide the new line from a text-mode reader.
  EXPECT_EQ("x\r\ny\r\n", get("log.txt"));
  s = pf_fopen("new.log", "ab");
  ASSERT_NE(nullptr, s);
  pf_puts(u("1"), s);
  pf_fclose(s);
  EXPECT_EQ("1", get("new.log"));
  // Unlike appending, reading does not create a missing file.
  EXPECT_EQ(nullptr, pf_fopen("none.txt", "rt"));
  EXPECT_EQ(PF_E_NOT_FOUND, pf_last_error());
  EXPECT_EQ(nullptr, pf_fopen("x.txt", "q"));
}

TEST_F(Streams, PositionsAndSwitchingDirection) {
  put("rw.txt", "one\r\ntwo\r\n");
  PfStream* s = pf_fopen("rw.txt", "r+b");
  ASSERT_NE(nullptr, s);
  uint8_t buf[16];
  ASSERT_NE(nullptr, pf_gets(buf, sizeof buf, s));
  long at = pf_ftell(s);
  EXPECT_EQ(5, at);
  // Seeking to the current position marks the switch from reading to writing; the write then lands
  // at byte 5, whatever was read ahead.
  EXPECT_EQ(0, pf_fseek(s, at, SEEK_SET));
  EXPECT_EQ(3u, pf_fwrite("TWO", 3, s));
  EXPECT_EQ(8, pf_ftell(s));
  EXPECT_EQ(0, pf_fseek(s, 0, SEEK_SET));
  EXPECT_EQ('o', pf_getc(s));
  EXPECT_EQ(0, pf_fclose(s));
  EXPECT_EQ("one\r\nTWO\r\n", get("rw.txt"));
  // A stream opened for reading refuses writes and says so.
  s = pf_fopen("rw.txt", "rt");
  EXPECT_EQ(0u, pf_fwrite("x", 1, s));
  EXPECT_TRUE(pf_ferror(s));
  // The refused write is remembered, so the close reports failure too.
  EXPECT_EQ(-1, pf_fclose(s));
}

TEST_F(Streams, FailedWritesAreReported) {
  PfStream* s = pf_fopen("full.txt", "wt");
  ASSERT_NE(nullptr, s);
  pf_host_fault_install('w', 1, ENOSPC, true);
  // Large enough that data must go out during the pf_fwrite call itself, where the installed fault
  // meets it.
  std::string big(10000, 'x');
  EXPECT_LT(pf_fwrite(big.data(), big.size(), s), big.size());
  EXPECT_TRUE(pf_ferror(s));
  // The error sticks: later writes fail as well, and so does the close.
  EXPECT_EQ(-1, pf_puts(u("more\n"), s));
  EXPECT_EQ(-1, pf_fclose(s));
  pf_host_fault_clear();
  // A failure at the last flush shows in the close.
  s = pf_fopen("late.txt", "wt");
  pf_puts(u("small\n"), s);
  EXPECT_FALSE(pf_ferror(s));
  // Installed after the pf_puts, whose few bytes are still buffered, so the first write to fail is
  // the one pf_fclose makes.
  pf_host_fault_install('w', 1, ENOSPC);
  EXPECT_EQ(-1, pf_fclose(s));
}

}  // namespace
