#include "interrupts.h"
#include "run.h"

int main(int argc, char** argv) {
    // Before any other thread exists, so that every thread inherits what it sets.
    platform::takeInterrupts();
    return runLatmesh(platform::runningSystem(), argc, argv);
}
