// Start of every program: settings, drives, clock, memory pool, signals, key source, dumps.
#pragma once

void pf_init(int argc, char** argv);
