#include "numtext.h"
#include <gtest/gtest.h>
