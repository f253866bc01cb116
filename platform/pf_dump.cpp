// Screen dumps for tests and for people, written at {#SNAP} of a key script and by the exit
// routine. The key source and pf_exit call pf_dump; the screen layer adds the PNG writer.
//
// Text dump (VOR_DUMP=path, appended; N counts the dumps of the process from 1):
//   line 1       "=== dump N: KIND ===" (KIND snap, end or exit)
//   lines 2-26   the 25 screen rows, 80 cells each, as UTF-8: CP866 with the PC glyphs for
//                01h-1Fh and 7Fh, 00h and FFh as blanks (in a graphics mode the characters
//                the system drew, from the character record)
//   line 27      "cursor ROW COL" (ROW 25 when the cursor is hidden or off the screen)
//   lines 28-52  with VOR_DUMP_ATTR=1 only: per row 80 attributes as two upper-case hex
//                digits each, without separators
// Every line ends with LF.
#include "platform/pf_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "platform/pf_video.h"

namespace {
struct DumpState {
  std::string path;      // VOR_DUMP, empty: no text dumps
  std::string png_path;  // VOR_DUMP_PNG
  bool attrs;
  int number;            // dumps written so far
  bool failed;           // the file could not be written: reported once, given up
  bool png_reported;
  void (*png_writer)(int number);
};
DumpState dumps = {};

bool append_all(const std::string& path, const std::string& text) {
  int fd = pf_host->open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pf_host->write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : ENOSPC;
      pf_host->close(fd);
      errno = err;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return pf_host->close(fd) == 0;
}
}  // namespace

void pf_dump_init() {
  const char* path = pf_setting("VOR_DUMP");
  const char* png = pf_setting("VOR_DUMP_PNG");
  const char* attr = pf_setting("VOR_DUMP_ATTR");
  auto writer = dumps.png_writer;
  dumps = DumpState{};
  dumps.png_writer = writer;
  dumps.path = path ? path : "";
  dumps.png_path = png ? png : "";
  dumps.attrs = attr && std::strcmp(attr, "1") == 0;
}

std::string pf_dump_text(const char* kind, int number, bool with_attrs) {
  std::string out = "=== dump " + std::to_string(number) + ": " + kind + " ===\n";
  for (int r = 0; r < PF_ROWS; r++) {
    for (int c = 0; c < PF_COLS; c++) cp866_append_utf8(out, pf_screen_char(r, c), true);
    out += '\n';
  }
  bool shown = pf_video.cursor_visible && pf_video.cursor_row >= 0 && pf_video.cursor_row < PF_ROWS;
  out += "cursor " + std::to_string(shown ? pf_video.cursor_row : PF_ROWS) + " " +
         std::to_string(pf_video.cursor_col) + "\n";
  if (with_attrs) {
    static const char hex[] = "0123456789ABCDEF";
    for (int r = 0; r < PF_ROWS; r++) {
      for (int c = 0; c < PF_COLS; c++) {
        uint8_t a = pf_screen_attr(r, c);
        out += hex[a >> 4];
        out += hex[a & 15];
      }
      out += '\n';
    }
  }
  return out;
}

void pf_dump(const char* kind) {
  if (dumps.path.empty() && dumps.png_path.empty()) return;
  int number = ++dumps.number;
  if (!dumps.path.empty() && !dumps.failed) {
    if (!append_all(dumps.path, pf_dump_text(kind, number, dumps.attrs))) {
      dumps.failed = true;
      // The path is a Linux name (UTF-8 already), so it goes out as it is.
      std::fprintf(stderr, "VOR_DUMP: cannot write %s: %s\n", dumps.path.c_str(), std::strerror(errno));
    }
  }
  if (!dumps.png_path.empty()) {
    if (dumps.png_writer) {
      dumps.png_writer(number);
    } else if (!dumps.png_reported) {
      dumps.png_reported = true;
      pf_err_printf("not built: png dump\n");
    }
  }
}

void pf_dump_set_png_writer(void (*writer)(int number)) { dumps.png_writer = writer; }
