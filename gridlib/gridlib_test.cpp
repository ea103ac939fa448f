#include "gridlib.h"
#include <gtest/gtest.h>
