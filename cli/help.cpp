/*
 * Prints the version text and the short help text on the console it is given. The short help
 * begins with the version text, and the long help in longoptions.cpp begins with the short one, so
 * a line changed here shows in each of them.
 */
#include "help.h"

#include <string>

#include "version.h"

void usage(platform::Console& console) {
    printVersion(console);
    console.print(
        "usage: latmesh [Inputfile][arguments]\n"
        "\t-x x-coordinate of the cell\n"
        "\t-y y-coordinate of the cell\n"
        "\t-i Inputfilename\n"
        "\t-o Outputfilename\n"
        "\t-s Stepwidth in geographical minutes (1 or 5)\n"
        "\t-l LayerID [32]\n"
        "\t-t TextureID [0] see latmesh.inc\n"
        "\t-d Debuglevel [0..2]\tprints debugmessages on screen\n"
        "\t-b Path to bglc-compiler\n"
        "\t-c compile the output file with bglc\n"
        "\t-v prints version\n"
        "\t-h print this help text\n");
}

void printVersion(platform::Console& console) {
    console.print(std::string("Latmesh version ") + latmeshVersion + "\n\tlatmesh developers, " + latmeshYear + "\n\t" +
                  latmeshMaintainerMail + "\n\n");
}
