# The Windows build: DLLs that import only system DLLs, the folders that build there, and the
# test framework compiled from its sources with the cross compiler.

# The runtime (libgcc, libstdc++, winpthread) is linked into each module, so a host needs
# nothing beside Quorvane.dll and UNZENG.DLL.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows names: no "lib" prefix; the engine library is UNZENG.DLL.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
# Unicode-free Win32: the system's strings are ANSI byte strings.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# The folders that build for Windows (the office server module is a POSIX stand-in), the
# command-line host (quorvane.exe) among them.
set(QV_WINDOWS_DIRS src/platform src/color src/zip/core src/zip/archive src/zip/engine
    src/zip/component src/convert engine src/library tools)

set(QV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")

# GoogleTest and GoogleMock from the sources, under the names the test folders link.
function(qv_windows_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${QV_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t} AND NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
      target_compile_options(${t} PRIVATE -w)
    endif()
  endforeach()
endfunction()
