// Stacks of fixed-size records in temporary files, so that the window commands V/W and the
// state commands Y/Z of a picture nest without a limit. trn creates them at start-up and
// removes them on every way out.
#include "platform/pf_file.h"
#include "printsrv/vek/vek.h"

// The file is made with mkstemp in the current directory, never by guessing a free name.
void tstack_create(RecordStack& st, int16_t record_size) {
  st.count = 0;
  st.record_size = record_size;
  st.empty = false;
  st.top = 0;
  st.file = pf_temp_create(st.name);
  if (st.file < 0) {
    st.name.clear();
    srvmsg_note(SRVNOTE_CANNOT_CREATE, "VO??????", srvmsg_reason(pf_last_error()));
    srvmsg_show(SRVMSG_NO_FILE, 13, nullptr);
  }
}

void tstack_push(RecordStack& st, const uint8_t* data, int length) {
  if (st.file < 0) return;
  if (pf_seek(st.file, st.top, SEEK_SET) != st.top) vek_write_failed(st.name.c_str(), pf_last_error());
  long w = pf_write(st.file, data, length);
  if (w != length) vek_write_failed(st.name.c_str(), w < 0 ? pf_last_error() : PF_E_DISK_FULL);
  st.top += length;
  st.count++;
}

void tstack_pop(RecordStack& st, uint8_t* data, int length) {
  if (st.count <= 0 || st.top < length || st.file < 0) {
    st.empty = true;
    return;
  }
  st.empty = false;
  long at = st.top - length;
  if (pf_seek(st.file, at, SEEK_SET) != at || pf_read(st.file, data, length) != length) {
    srvmsg_note(SRVNOTE_CANNOT_READ, st.name.c_str(), srvmsg_reason(pf_last_error()));
    srvmsg_show(SRVMSG_NO_FILE, 13, nullptr);
  }
  st.top = at;
  st.count--;
}

void tstack_remove(RecordStack& st) {
  if (st.file >= 0) pf_close(st.file);
  st.file = -1;
  if (!st.name.empty()) pf_delete(st.name.c_str());
  st.name.clear();
  st.count = 0;
  st.top = 0;
}
