// The process-wide diagnostic level: 0 by default, set by the command line
// or the settings file, read by every module to decide what it traces.
#pragma once

extern int DebugLevel;
