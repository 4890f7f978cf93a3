// `mossvane-headless ext-list [DIR]`: the extension list the window would
// show for workspace DIR (or for none), and the load errors.
// `mossvane-headless ext-trust EXTENSION_DIR`: the per-user trust record a
// headless run needs before a project extension's command runs unasked.
#pragma once

namespace mossvane::headless {

extern const char* const kExtUsage;

// argv after "ext-list". Exit code: 0 (also when some extensions failed to
// load: their errors are part of the list), 2 for a usage error.
int run_ext_list_command(int argc, char** argv);

// argv after "ext-trust". Exit code: 0 when recorded, 1 when the folder is
// no loadable project extension with tools or the record failed, 2 for a
// usage error.
int run_ext_trust_command(int argc, char** argv);

}  // namespace mossvane::headless
