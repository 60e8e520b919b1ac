// The Win32 presenter: host handler, message boxes and the built dialog window.
#include <gtest/gtest.h>
