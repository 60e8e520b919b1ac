// The Win32 platform layer under the system's own calls.
#include <gtest/gtest.h>
