// sagelet edit.
#include "tools/edit.h"

#include <gtest/gtest.h>
