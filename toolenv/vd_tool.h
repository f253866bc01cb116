// The tool environment build (vordev): the same program as vorrun with the tool settings. The
// layers start with the runtime's settings; vordev's main calls vd_tool_init once the layers'
// init functions have run and before start-up.
#pragma once

// Sets the tool build's settings (the environment kind of Статус (0, 0), the shell "KOR" that
// start-up loads and the missing-shell message names, the compiler's and printer's limits,
// the start screen's environment line without the notice) and installs the tool form of
// ОтмФунк over the runtime's.
void vd_tool_init();
