/*
 * Hands the command line to RunPalvaneView and returns its exit status.
 */
#include "drivers/ViewCommand.h"

int main(int argc, char** argv) { return palvane::RunPalvaneView(argc, argv); }
