// libFuzzer target for the key script parser: the input is a script as a user writes it for
// VOR_KEYS (UTF-8 text with {NAME} keys and {#...} directives). Every input must end with a
// list of items or a message; no key source is set up, so nothing here can read a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pf_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<PfScriptItem> items;
  std::string error;
  bool ok = pf_key_script_parse(reinterpret_cast<const char*>(data), size, items, error);
  // A refused script says why; an accepted one says nothing and types no NUL key word.
  if (!ok && error.empty()) std::abort();
  if (ok) {
    if (!error.empty()) std::abort();
    for (const PfScriptItem& it : items)
      if (it.kind > PF_SCRIPT_BREAK) std::abort();
  }
  return 0;
}
