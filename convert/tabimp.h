// TABIMP: puts the records of a table text file into a dBASE III file (append, modify by
// record number, or create an empty file from a structure file). Called by its program entry
// and by tests; it shows only its usage text and never ends the process itself.
#pragma once

// Arguments in CP866 (argv[0] is the program's name). Returns the exit code.
int imp_main(int argc, char** argv);
