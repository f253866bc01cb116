// TABEXP: gets records (or the structure) of a dBASE III file into a table text file. Called by
// its program entry, by tests and by the DBF fuzzer; it shows only its usage text and never
// ends the process itself.
#pragma once

// Arguments in CP866 (argv[0] is the program's name). Returns the exit code.
int exp_main(int argc, char** argv);
