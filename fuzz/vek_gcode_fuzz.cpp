// libFuzzer target for vek's G-code translator: one input is a picture file, optionally with
// a stroke font in front of it, translated in-process with a few option sets. Every input
// must end with one of vek's exit codes, never with a crash or an out-of-bounds access.
//
// Input: byte 0 picks the options (bits 0-1 printer, 3 meaning printer 0 in dialogue mode,
// -D1 with bit 2 and -D2 without; bit 2 quality, 3 landscape, 4 -A2:2) and, with bit 7, says
// that a font follows: bytes 1-2 its length (little-endian), then the font "FONT0.FNG"; the
// rest is the picture file. With bit 5 the picture's first line is also given as one more
// argument (an option such as -D1, a:b pairs, a stem); with bit 6 the picture is also read as
// the colour reassignment file. In dialogue mode a message waits for a key: the keys are the
// picture's bytes in turn, then Esc, so the message is shown and answered as a user would.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vek/vek.h"

namespace {

// A small valid font for inputs that bring none: 'A' and 'B' with a few strokes.
const uint8_t default_font[] = {
    // 128 bytes of description are written as zeros first (see LLVMFuzzerInitialize).
    '+', 2, 0, 0, 'A', 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 128: header, data at 128 + 22
    0, 0, 6, 0,                                              // 144: offsets of A and B
    20, 18,                                                  // widths
    0x80, 0x00, 0x8A, 0x95, 0x00, 0x00,                      // A: move 0,0  draw 10,21  end
    0x80, 0x00, 0x80, 0x95, 0x8C, 0x8A, 0x80, 0x80, 0x00, 0x00,  // B
};

// What a message writes: one message and its detail, never more than its buffer holds.
void message_sink(const uint8_t*, size_t n) {
  if (n > 2048) std::abort();
}

const uint8_t* key_bytes;
size_t key_count, key_next;
uint16_t next_key() { return key_next < key_count ? key_bytes[key_next++] : 0x011B; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch_init("vek_fuzz", "C:\\NONE");
  if (chdir(fuzz_scratch.c_str()) != 0) std::abort();
  srvmsg_reset();
  srvmsg.write = message_sink;
  srvmsg.note_write = message_sink;
  srvmsg.read_key = next_key;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  size_t at = 1;
  if (flags & 0x80) {
    if (size < 3) return 0;
    size_t n = static_cast<size_t>(data[1] | (data[2] << 8));
    at = 3;
    if (n > size - at) n = size - at;
    fuzz_scratch_put("FONT0.FNG", data + at, n);
    at += n;
  } else {
    std::vector<uint8_t> font(128, 0);
    font.insert(font.end(), default_font, default_font + sizeof default_font);
    fuzz_scratch_put("FONT0.FNG", font.data(), font.size());
  }
  fuzz_scratch_put("pic.g", data + at, size - at);

  key_bytes = data + at;
  key_count = size - at;
  key_next = 0;
  std::vector<std::string> args = {"vek"};
  args.push_back(std::string("-P") + static_cast<char>('0' + (flags & 3) % 3));
  if ((flags & 3) == 3) args.push_back(flags & 4 ? "-D1" : "-D2");
  args.push_back(std::string("-Q") + static_cast<char>('0' + ((flags >> 2) & 1)));
  if (flags & 8) args.push_back("-OL");
  if (flags & 16) args.push_back("-A2:2");
  if (flags & 32) {
    std::string extra;
    for (size_t i = at; i < size && data[i] != '\n' && extra.size() < 40; i++)
      extra += data[i] ? static_cast<char>(data[i]) : 'x';
    args.push_back(extra);
  }
  if (flags & 64) {
    fuzz_scratch_put("col.txt", data + at, size - at);
    args.push_back("-Fcol.txt");
  }
  args.push_back("pic.g");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());

  static VekContext vk;
  vek_context_init(vk);
  int code = trn_main(vk, static_cast<int>(argv.size()), argv.data());
  switch (code) {
    case 0: case 2: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
      break;
    default:
      std::abort();  // no other way out can come from a picture or a font
  }
  return 0;
}
