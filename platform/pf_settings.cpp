// The VOR_* settings: the environment, with overrides that tests put in front of it. Every
// platform service reads its settings through pf_setting.
#include "platform/pf_settings.h"

#include <cstdlib>
#include <list>
#include <map>
#include <string>

namespace {
// A value once handed out stays readable until the overrides are cleared (the list never
// moves its strings), so a caller holding the pointer across a later override reads no freed
// memory.
struct SettingsState {
  std::map<std::string, const std::string*> overrides;  // null: reads as unset
  std::list<std::string> values;
};
SettingsState& settings() {
  static SettingsState s;
  return s;
}
}  // namespace

const char* pf_setting(const char* name) {
  auto& s = settings();
  auto it = s.overrides.find(name);
  if (it != s.overrides.end()) return it->second ? it->second->c_str() : nullptr;
  return std::getenv(name);
}

void pf_setting_override(const char* name, const char* value) {
  auto& s = settings();
  const std::string* v = nullptr;
  if (value) {
    s.values.emplace_back(value);
    v = &s.values.back();
  }
  s.overrides[name] = v;
}

bool pf_setting_store(const char* name, const char* value) {
  auto& s = settings();
  if (s.overrides.count(name)) pf_setting_override(name, value);
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

void pf_setting_clear_overrides() {
  settings().overrides.clear();
  settings().values.clear();
}
