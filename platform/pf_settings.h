// The settings of the environment (VOR_*), read in one place so that tests can set them.
#pragma once

// The setting's value, or null when unset (an empty value is not null).
const char* pf_setting(const char* name);
// Tests: override a setting (null value: unset it), or drop every override.
void pf_setting_override(const char* name, const char* value);
void pf_setting_clear_overrides();
