#include "interrupts.h"
#include "run.h"

int main(int argc, char** argv) {
    // The pieces first: the file store grows the table of open files, which
    // costs a wait for every processor once a second thread shares it.
    const platform::System& system = platform::runningSystem();
    // Before any other thread exists, so that every thread inherits what it
    // sets; a run that needs a thread for them takes one later (run.cpp).
    platform::deferInterrupts();
    return runLatmesh(system, argc, argv);
}
