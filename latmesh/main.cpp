#include "run.h"

int main(int argc, char** argv) { return runLatmesh(argc, argv); }
