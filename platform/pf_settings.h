// The settings of the environment (VOR_*), read in one place so that tests can set them.
#pragma once

// The setting's value, or null when unset (an empty value is not null).
const char* pf_setting(const char* name);
// Sets a setting for the rest of the run, in the environment that started programs inherit
// (and in an override that stands in front of it); null unsets it. False when the environment
// refuses the name.
bool pf_setting_store(const char* name, const char* value);
// Tests: override a setting (null value: unset it), or drop every override.
void pf_setting_override(const char* name, const char* value);
void pf_setting_clear_overrides();
