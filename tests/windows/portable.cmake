# The POSIX suites that hold on Windows as they stand: bad and good BMPs, colour reduction, the
# zip component's texts, dialog arithmetic and self-extractor settings (language names in the
# ANSI code page), path utilities, the part-naming style of a set on disk, every fuzz corpus
# replayed through the Windows code (archives, joins, texts, bitmaps, the engine), and the
# bad-input suites of the archive reader, the joiner and the engine.
set(src ${PROJECT_SOURCE_DIR}/tests)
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
qv_add_test(zip_compatible_names_test SOURCES ${src}/zip/compatible_names_test.cc LIBS qv_zip_archive)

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

# The bad-input suites of the archive reader, the joiner and the engine. What they take from the
# real tools (zip, 7z, Python's zipfile) is made on the build machine before the run; the
# archives they write for the peers (Python's zipfile, bsdtar) are checked there after it.
set(QV_TOOL_ARCHIVES ${PROJECT_BINARY_DIR}/tests/tool_archives)
add_test(NAME tool_archives COMMAND ${src}/tool_archives.sh --all ${QV_TOOL_ARCHIVES})
add_test(NAME tool_archives_peer_check COMMAND ${src}/tool_archives.sh --check ${QV_TOOL_ARCHIVES}/peer_checks)
set_tests_properties(tool_archives PROPERTIES FIXTURES_SETUP tool_archives)
set_tests_properties(tool_archives_peer_check PROPERTIES FIXTURES_CLEANUP tool_archives)
add_library(qv_archive_fixtures STATIC ${src}/zip/archive_fixtures.cc)
target_include_directories(qv_archive_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/src ${src})
target_link_libraries(qv_archive_fixtures PUBLIC qv_zip_engine GTest::gtest qv_test_zip_writer)
target_compile_definitions(qv_archive_fixtures PRIVATE QV_TOOL_ARCHIVES_DIR="${QV_TOOL_ARCHIVES}")
set(archive_suites zip_end_record_test zip_directory_test zip_directory_failures_test
    zip_directory_zip64_test zip_spanned_test zip_join_test zip_join_entries_test zip_join_failures_test
    zip_join_records_test)
foreach(t end_record directory directory_failures directory_zip64 spanned join join_entries join_failures
          join_records)
  qv_add_test(zip_${t}_test SOURCES ${src}/zip/${t}_test.cc LIBS qv_archive_fixtures)
endforeach()
qv_add_test(unzeng_safety_test SOURCES ${src}/engine/unsafe_paths_test.cc ${src}/engine/damaged_entries_test.cc
            ${src}/engine/local_headers_test.cc ${src}/engine/failing_io_test.cc ${src}/engine/deflate64_test.cc
            LIBS engine_harness)
target_compile_definitions(unzeng_safety_test PRIVATE QV_TOOL_ARCHIVES_DIR="${QV_TOOL_ARCHIVES}")
# Every method and cipher on the tools' archives (the other cases run the tools themselves).
qv_add_test(unzeng_methods_test SOURCES ${src}/engine/methods_test.cc LIBS engine_harness)
target_compile_definitions(unzeng_methods_test PRIVATE QV_TOOL_ARCHIVES_DIR="${QV_TOOL_ARCHIVES}")
target_include_directories(unzeng_methods_test PRIVATE ${src})
# Its temporaries' names (the cases on modes and descriptor limits are POSIX only).
qv_add_test(unzeng_output_test SOURCES ${src}/engine/output_test.cc LIBS engine_harness)
# The engine's suites find UNZENG.DLL beside them.
set_target_properties(unzeng_safety_test unzeng_output_test unzeng_methods_test PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${QV_OUTPUT_DIR})

# Their fixture set-up reaches a few POSIX calls, supplied here.
foreach(t platform_format_test platform_bitmap_tests color_tests color8_tests zip_messages_test
          zip_progress_test zip_reports_test zip_paths_test zip_dialog_test zip_format_test zip_sfx_test
          bmp_fuzz_replay zip_texts_fuzz_replay zip_list_fuzz_replay
          zip_join_fuzz_replay ansi_wide_replay engine_fuzz_replay
          qv_archive_fixtures ${archive_suites} unzeng_safety_test unzeng_methods_test)
  target_compile_options(${t} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/posix_compat.h)
endforeach()
# Cases that check POSIX stand-ins (errno texts, the freedesktop trash, descriptors as file
# handles, drive letters that are never present) are left to the POSIX build; the Win32 suite
# checks the system's own behaviour instead.
set(env "QV_OUT=${QV_OUTPUT_DIR};QV_SOURCE=${PROJECT_SOURCE_DIR}")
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
foreach(t zip_directory_test zip_directory_zip64_test zip_spanned_test zip_join_test zip_join_failures_test
          unzeng_safety_test unzeng_methods_test)
  set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED tool_archives)
endforeach()
# That case drives the command-line host through a POSIX shell; quorvane.exe has its own
# table of command lines (tool_test.py).
set_tests_properties(zip_join_test PROPERTIES ENVIRONMENT "${env};GTEST_FILTER=-Join.CommandLine")
# It plants real symbolic links, which Wine cannot make (Windows only with a privilege); the
# archive's own links are checked there as the files they become. (FullDiskIsACleanError is not
# even built there: it mounts a small file system of its own as root.)
set_tests_properties(unzeng_safety_test PROPERTIES ENVIRONMENT
  "${env};GTEST_FILTER=-EngineSafety.NeverWritesThroughALinkLeadingOut")
set_tests_properties(unzeng_methods_test PROPERTIES ENVIRONMENT
  "${env};GTEST_FILTER=EngineMethods.EveryMethodAndCipherFromRealTools")
# The engine's replay finds UNZENG.DLL beside it.
set_target_properties(engine_fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_OUTPUT_DIR})

# Zip64 on the Windows engine (32-bit offsets and sizes on i686): the crafted and tool archives,
# and archives past 4 GiB that the build machine makes before the run (sparse, so they take little
# disk) and removes after it.
qv_add_test(unzeng_zip64_test SOURCES ${src}/engine/zip64_test.cc LIBS engine_harness)
target_compile_definitions(unzeng_zip64_test PRIVATE QV_TOOL_ARCHIVES_DIR="${QV_TOOL_ARCHIVES}")
set(QV_LARGE_DIR ${PROJECT_BINARY_DIR}/tests/large)
add_executable(unzeng_large_test ${src}/engine/large_test.cc)
target_link_libraries(unzeng_large_test PRIVATE engine_harness GTest::gtest GTest::gtest_main)
target_compile_definitions(unzeng_large_test PRIVATE QV_LARGE_DIR="${QV_LARGE_DIR}")
foreach(t unzeng_zip64_test unzeng_large_test)
  target_compile_options(${t} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/posix_compat.h)
endforeach()
set_target_properties(unzeng_zip64_test unzeng_large_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_OUTPUT_DIR})
set_tests_properties(unzeng_zip64_test PROPERTIES FIXTURES_REQUIRED tool_archives)
set(large_kinds "python_stored python_deflated bsdtar_zip64")
add_test(NAME large_archives
         COMMAND sh -c "for k in ${large_kinds}; do '${src}/make_large_archives.py' $k '${QV_LARGE_DIR}/'$k || exit 1; done")
add_test(NAME large_archives_removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${QV_LARGE_DIR})
add_test(NAME unzeng_large_test COMMAND unzeng_large_test
         --gtest_filter=EngineLarge.PythonStored*:EngineLarge.PythonDeflated*:EngineLarge.BsdtarZip64*)
set_tests_properties(large_archives PROPERTIES FIXTURES_SETUP large_archives LABELS large)
set_tests_properties(large_archives_removed PROPERTIES FIXTURES_CLEANUP large_archives LABELS large)
set_tests_properties(unzeng_large_test PROPERTIES FIXTURES_REQUIRED large_archives LABELS large TIMEOUT 900)
