// Command-line arguments of the converters from the host's UTF-8 into CP866. Called by the
// program entries of TABIMP and TABEXP before they hand the arguments over.
#include "convert/conv_args.h"

#include <cstring>
#include <string>

#include "platform/pf_cp866.h"
#include "platform/pf_settings.h"

void conv_args_to_cp866(int argc, char** argv) {
  const char* charset = pf_setting("VOR_CHARSET");
  if (charset && std::strcmp(charset, "cp866") == 0) return;
  for (int i = 1; i < argc; i++) {
    std::string out;
    utf8_to_cp866(argv[i], std::strlen(argv[i]), out);
    if (out.size() > std::strlen(argv[i])) continue;  // never longer than the UTF-8 it came from
    std::memcpy(argv[i], out.c_str(), out.size() + 1);
  }
}
