// Keys the user will type in a test: a key script in the form VOR_KEYS reads, parsed and made
// the key source. The script must not run out while the code under test waits: that ends the
// run as it ends vorrun (exit code 100).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pf_keys.h"

inline void use_key_script(const char* script) {
  std::vector<PfScriptItem> items;
  std::string error;
  ASSERT_TRUE(pf_key_script_parse(script, std::strlen(script), items, error)) << error;
  pf_keys_use_script(items);
}
