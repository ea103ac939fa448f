/*
 * Writes the fixed help and version texts to standard output, the help starting with the version
 * lines, so a change to those shows in both.
 */
#include "help.h"

#include <cstdio>

#include "version.h"

// printLongHelp calls this function before printing its own lists, so a line added here also
// appears in --help, above the long options.
void usage() {
    printVersion();
    std::printf("usage: latmesh [Inputfile][arguments]\n");
    std::printf("\t-x x-coordinate of the cell\n");
    std::printf("\t-y y-coordinate of the cell\n");
    std::printf("\t-i Inputfilename\n");
    std::printf("\t-o Outputfilename\n");
    std::printf("\t-s Stepwidth in geographical minutes (1 or 5)\n");
    std::printf("\t-l LayerID [32]\n");
    std::printf("\t-t TextureID [0] see latmesh.inc\n");
    std::printf("\t-d Debuglevel [0..2]\tprints debugmessages on screen\n");
    std::printf("\t-b Path to bglc-compiler\n");
    std::printf("\t-c compile the output file with bglc\n");
    std::printf("\t-v prints version\n");
    std::printf("\t-h print this help text\n");
}

void printVersion() {
    std::printf("Latmesh version %s\n", latmeshVersion);
    std::printf("\tlatmesh developers, %s\n", latmeshYear);
    std::printf("\t%s\n", latmeshMaintainerMail);
    std::printf("\n");
}
