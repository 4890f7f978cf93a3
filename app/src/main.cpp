/*
 * Hands the process's arguments to `app_main` and returns its exit code.
 */
#include "main/start/app_main.hpp"
int main(int argc, char** argv) { return mossvane::app_main(argc, argv); }
