#include "interrupts.h"
#include "run.h"

int main(int argc, char** argv) {
    const platform::System& system = platform::runningSystem();
    // Before any other thread exists, so that every thread inherits what it
    // sets; a run that needs threads takes the interrupts on one of their
    // own later, once its plan is known (run.cpp).
    platform::deferInterrupts();
    return runLatmesh(system, argc, argv);
}
