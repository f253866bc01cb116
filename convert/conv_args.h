// The converters' command lines: Linux hands the arguments over in UTF-8, the programs read
// them in CP866 like every other text. Called by the program entries of TABIMP and TABEXP.
#pragma once

// Converts argv[1..argc-1] in place to CP866 (VOR_CHARSET=cp866 keeps them as they are); a
// character CP866 lacks becomes '?'. The converted strings live until the process ends.
void conv_args_to_cp866(int argc, char** argv);
