/*
 * Holds the one trace level that the whole process shares.
 */
#include "debuglevel.h"

int DebugLevel = 0;
