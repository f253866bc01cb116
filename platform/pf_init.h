// Start of every program: settings, drives, clock, memory pool, signals, key source, dumps.
#pragma once
#include <cstdint>

void pf_init(int argc, char** argv);

// The size VOR_MEMORY asks for: decimal bytes, or KiB with a "K" suffix; default 640 KiB.
// False when the text is no such size or lies outside 16 bytes .. 1 MiB.
bool pf_memory_setting(const char* text, uint32_t* bytes);
