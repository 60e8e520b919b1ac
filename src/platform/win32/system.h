// The system's headers for the Win32 layer, without the macros that would rename the layer's
// own functions (DeleteFile, FreeModule, ...). Every file of the layer includes this one
// instead of <windows.h>.
#ifndef QV_PLATFORM_WIN32_SYSTEM_H
#define QV_PLATFORM_WIN32_SYSTEM_H

#include <windows.h>

#undef DeleteFile
#undef FreeModule
#undef CreateFile
#undef MessageBox
#undef OemToAnsi
#undef AnsiToOem
#undef CopyFile
#undef MoveFile
#undef CreateDirectory

#endif  // QV_PLATFORM_WIN32_SYSTEM_H
