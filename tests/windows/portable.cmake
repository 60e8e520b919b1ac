# The POSIX suites that hold on Windows as they stand: bad and good BMPs, colour reduction, the
# zip component's texts, dialog arithmetic and self-extractor settings (language names in the
# ANSI code page), path utilities, and every fuzz corpus replayed
# through the Windows code (archives, joins, texts, bitmaps, the engine).
set(src ${CMAKE_SOURCE_DIR}/tests)
qv_add_test(platform_format_test SOURCES ${src}/platform/format_test.cc LIBS qv_platform)
qv_add_test(platform_bitmap_tests
  SOURCES ${src}/platform/bmp_reader_test.cc ${src}/platform/palette_test.cc
  LIBS qv_platform)
target_include_directories(platform_bitmap_tests PRIVATE ${src}/platform)
qv_add_test(color_tests
  SOURCES ${src}/color/dib_test.cc ${src}/color/lookup_test.cc ${src}/color/nearest_search_test.cc
          ${src}/color/octree_test.cc ${src}/color/dither_test.cc ${src}/color/reduce_test.cc
  LIBS qv_color)
target_include_directories(color_tests PRIVATE ${src}/color)
qv_add_test(color8_tests SOURCES ${src}/color/color8_test.cc LIBS qv_library)
target_include_directories(color8_tests PRIVATE ${src}/color)
qv_add_test(zip_messages_test SOURCES ${src}/zip/messages_test.cc LIBS qv_zip_core)
qv_add_test(zip_progress_test SOURCES ${src}/zip/progress_test.cc LIBS qv_zip_core)
qv_add_test(zip_reports_test SOURCES ${src}/zip/reports_test.cc LIBS qv_zip_core)
qv_add_test(zip_paths_test SOURCES ${src}/zip/paths_test.cc LIBS qv_zip_archive)
qv_add_test(zip_dialog_test SOURCES ${src}/zip/dialog_test.cc LIBS qv_zip_core)
qv_add_test(zip_format_test SOURCES ${src}/zip/format_test.cc LIBS qv_zip_archive)
qv_add_test(zip_sfx_test SOURCES ${src}/zip/sfx_test.cc LIBS qv_zip_archive)

set(corpus ${src}/fuzz/corpus)
qv_add_fuzz_target(bmp_fuzz SOURCE ${src}/fuzz/bmp_fuzz.cc LIBS qv_color CORPUS ${corpus}/bmp_fuzz)
qv_add_fuzz_target(zip_texts_fuzz SOURCE ${src}/fuzz/zip_texts_fuzz.cc LIBS qv_zip_core
                   CORPUS ${corpus}/zip_texts)
qv_add_fuzz_target(zip_list_fuzz SOURCE ${src}/fuzz/zip_list_fuzz.cc LIBS qv_zip_engine
                   CORPUS ${corpus}/zip_list_fuzz)
qv_add_fuzz_target(zip_join_fuzz SOURCE ${src}/fuzz/zip_join_fuzz.cc LIBS qv_zip_engine
                   CORPUS ${corpus}/zip_join_fuzz)
qv_add_fuzz_target(ansi_wide SOURCE ${src}/fuzz/ansi_wide_fuzz.cc LIBS qv_convert
                   CORPUS ${corpus}/ansi_wide)
qv_add_fuzz_target(engine_fuzz SOURCE ${src}/fuzz/engine_fuzz.cc LIBS unzeng
                   CORPUS ${corpus}/engine_fuzz)
# Their fixture set-up reaches a few POSIX calls, supplied here.
foreach(t platform_format_test platform_bitmap_tests color_tests color8_tests zip_messages_test
          zip_progress_test zip_reports_test zip_paths_test zip_dialog_test zip_format_test zip_sfx_test
          bmp_fuzz_replay zip_texts_fuzz_replay zip_list_fuzz_replay
          zip_join_fuzz_replay ansi_wide_replay engine_fuzz_replay)
  target_compile_options(${t} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/posix_compat.h)
endforeach()
# Cases that check POSIX stand-ins (errno texts, the freedesktop trash, descriptors as file
# handles, drive letters that are never present) are left to the POSIX build; the Win32 suite
# checks the system's own behaviour instead.
set(env "QV_OUT=${QV_OUTPUT_DIR};QV_SOURCE=${CMAKE_SOURCE_DIR}")
# On 32-bit Windows a huge bitmap is refused earlier, by the address-space limit ("Bitmap
# dimensions are too large"), than the cases that check the 64-bit message expect.
set(bits32 "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(bits32 ":ReduceBitmapColors.RaisesForEmptySourcesAndBadBits")
  set_tests_properties(platform_bitmap_tests PROPERTIES ENVIRONMENT
    "${env};GTEST_FILTER=-BmpReader.RefusesDamagedFilesWithClearErrors")
endif()
set_tests_properties(color_tests PROPERTIES ENVIRONMENT
  "${env};GTEST_FILTER=-RequireGdiHandle.PassesHandlesAndExplainsFailures${bits32}")
set_tests_properties(zip_paths_test PROPERTIES ENVIRONMENT
  "${env};GTEST_FILTER=-PathsFsTest.RemoveFileToTrashOrForGood:PathsFsTest.SeekFileAndDriveTypes")
set_tests_properties(zip_reports_test PROPERTIES ENVIRONMENT
  "${env};GTEST_FILTER=-ReportsTest.MakeTempFileName")
# The engine's replay finds UNZENG.DLL beside it.
set_target_properties(engine_fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_OUTPUT_DIR})
