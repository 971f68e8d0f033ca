/*
 * Hands the command line to app_run() and returns its exit status.
 */
#include "lib/app.hpp"

int main(int argc, char** argv) { return quillon::app_run(argc, argv); }
