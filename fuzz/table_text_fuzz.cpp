// libFuzzer target for the table text reader of Считать: the first byte of the input picks the
// cell the file is read to and the combine operation, the rest is the file, read into a table
// of a fresh interpreter, heap and frame tree. A raised error must be one of the file's
// structure (message 23) or of the table's size and memory (message 7). A table that reads is
// written whole and read into a new table, which must write the same bytes again. A crash, a
// sanitizer report, another error or a broken round trip is a fault.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_kernel.h"
#include "fuzz/fuzz_scratch.h"
#include "kernel/fs.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_disk.h"
#include "platform/pf_stream.h"

namespace {

const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TableHeader* new_table(const char* name) {
  FrameRecord* f = frame_create(frame_state.root_frame, VT_RANGE, u8(name), 0, 0, 0, 10, 40, 7);
  return f->content.table;
}

// Reads the file into t from (row, col); the error code.
ErrorCode read_into(TableHeader* t, const char* file, int16_t row, int16_t col, int16_t operation) {
  PfStream* s = path_fopen_text(u8(file));
  if (!s) abort();
  ErrorCode e = err_catch([&] { tbl_range_read_text(CellRange{t, row, col, row, col}, s, operation); });
  pf_fclose(s);
  return e;
}

// Writes every stored cell of t; the error code.
ErrorCode write_all(TableHeader* t, const char* file) {
  PfStream* s = pf_fopen(file, "wt");
  if (!s) abort();
  CellRange all{t, 0, 0, static_cast<int16_t>(t->rows - 1), static_cast<int16_t>(t->cols - 1)};
  ErrorCode e = err_catch([&] { tbl_range_write_text(all, s); });
  if (pf_fclose(s) != 0 && e == 0) abort();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  if (fuzz_scratch.empty()) fuzz_scratch_init("table_text_fuzz", "C:\\");
  fuzz_fresh_state();
  disk_reset();
  TableHeader* t = nullptr;
  if (err_catch([&] {
        fuzz_make_frames();
        t = new_table("T");
      }))
    return 0;
  // Bits 0-1 the row, 2-3 the column, 4-6 the operation (-2..5).
  int16_t row = static_cast<int16_t>(data[0] & 3);
  int16_t col = static_cast<int16_t>((data[0] >> 2) & 3);
  int16_t operation = static_cast<int16_t>(((data[0] >> 4) & 7) - 2);
  fuzz_scratch_put("in.txt", data + 1, size - 1);
  ErrorCode e = read_into(t, "in.txt", row, col, operation);
  if (e != 0) {
    int m = err_message_number(e);
    if (m != 23 && m != 7) abort();
    return 0;
  }
  if (write_all(t, "out.txt") != 0) return 0;  // memory only: a line out of a file cannot fail here
  TableHeader* again = nullptr;
  if (err_catch([&] { again = new_table("U"); })) return 0;
  ErrorCode r = read_into(again, "out.txt", 0, 0, 0);
  if (r != 0) {
    if (err_message_number(r) != 7) abort();  // what was written reads back, memory allowing
    return 0;
  }
  if (write_all(again, "out2.txt") != 0) return 0;
  if (fuzz_scratch_get("out.txt") != fuzz_scratch_get("out2.txt")) abort();
  return 0;
}
