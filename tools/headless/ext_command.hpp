// `mossvane-headless ext-list [DIR]`: the extension list the window would
// show for workspace DIR (or for none), and the load errors.
#pragma once

namespace mossvane::headless {

extern const char* const kExtUsage;

// argv after "ext-list". Exit code: 0 (also when some extensions failed to
// load: their errors are part of the list), 2 for a usage error.
int run_ext_list_command(int argc, char** argv);

}  // namespace mossvane::headless
