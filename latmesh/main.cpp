#include "run.h"

int main(int argc, char** argv) { return runLatmesh(platform::runningSystem(), argc, argv); }
