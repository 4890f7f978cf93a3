// Process entry of the desktop program.
#pragma once
namespace mossvane {
int app_main(int argc, char** argv);
}
