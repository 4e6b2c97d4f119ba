#include "Palvane.h"

int main(int argc, char** argv) { return palvane::RunPalvane(argc, argv); }
