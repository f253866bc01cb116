// The colour reassignment file of vek's -F option: lines "a=b" that become records 22 of the
// display list (colour a is printed with the pattern of colour b). trn calls it while it
// reads the options.
#include "platform/pf_stream.h"
#include "printsrv/common/dlist.h"
#include "printsrv/vek/vek.h"

namespace {

constexpr int RECOLOR_LINE = 78;   // a longer line is read on as the next one
constexpr int RECOLOR_DIGITS = 3;  // digits kept of each side

// The digits of s[0..n) read as a number, other characters skipped; -1 when there is none.
int recolor_digits(const uint8_t* s, int n) {
  int value = -1, digits = 0;
  for (int i = 0; i < n && digits < RECOLOR_DIGITS; i++) {
    if (s[i] >= '0' && s[i] <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (s[i] - '0');
      digits++;
    }
  }
  return value;
}

}  // namespace

void recolor_read_file(VekContext& vk, PfStream* s) {
  uint8_t line[RECOLOR_LINE + 2];
  while (pf_gets(line, RECOLOR_LINE + 1, s)) {
    int n = 0;
    while (line[n] && line[n] != '\n') n++;
    int eq = 0;
    while (eq < n && line[eq] != '=') eq++;
    if (eq >= n) continue;
    int a = recolor_digits(line, eq);
    int b = recolor_digits(line + eq + 1, n - eq - 1);
    if (a < 0 || b < 0) continue;
    dlist_word(vk, DL_RECOLOUR);
    dlist_word(vk, static_cast<int16_t>(a));
    dlist_word(vk, static_cast<int16_t>(b));
  }
}
