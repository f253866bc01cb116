// The system's key names: 95 entries of a Russian name, an English name and a key code (the
// names as written between braces), with the BIOS key word and shift flags that type each key.
// The key script reader and the system's own key-name operations share this table.
#pragma once
#include <cstdint>

#include "platform/pf_keycode.h"

struct PfKeyName {
  KeyCode code;        // the system's key code (negative for special keys)
  const uint8_t* ru;   // CP866, without braces; empty for the two unnamed entries
  const uint8_t* en;
  uint16_t bios_word;  // scan * 256 + character; 0 for TIMER, which no key types
  uint8_t shift;       // shift flags the key needs (left Shift for the SHIFT- keys)
};
inline constexpr int PF_KEY_NAME_COUNT = 95;
extern const PfKeyName pf_key_names[PF_KEY_NAME_COUNT];
// The entry whose Russian or English name is exactly the n bytes at name, or null.
const PfKeyName* pf_key_name_find(const uint8_t* name, int n);
const PfKeyName* pf_key_name_of_code(KeyCode code);
