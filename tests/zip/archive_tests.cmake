# Archive reading, multi-part sets, joining and the zip worker.
qv_add_test(zip_format_test SOURCES format_test.cc LIBS qv_zip_archive)
add_library(qv_archive_fixtures STATIC archive_fixtures.cc)
target_include_directories(qv_archive_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(qv_archive_fixtures PUBLIC qv_zip_engine GTest::gtest qv_test_zip_writer)
target_compile_definitions(qv_archive_fixtures PRIVATE
  QV_TOOL_ARCHIVES_SCRIPT="${PROJECT_SOURCE_DIR}/tests/tool_archives.sh")
foreach(t end_record directory directory_failures directory_zip64 spanned join join_entries join_failures
          join_records)
  qv_add_test(zip_${t}_test SOURCES ${t}_test.cc LIBS qv_archive_fixtures)
endforeach()
# Entry names as the reader, `quorvane list` and the engine see them (POSIX: the command line).
qv_add_test(zip_entry_names_test SOURCES entry_names_test.cc LIBS qv_archive_fixtures)
add_dependencies(zip_entry_names_test unzeng quorvane_cli)
# A set that passes 4 GiB once joined, made and removed at test time (about 9.5 GB of disk; one
# large test at a time keeps the peak there).
qv_add_test(zip_join_large_test SOURCES join_large_test.cc LIBS qv_archive_fixtures)
set_tests_properties(zip_join_large_test PROPERTIES LABELS large RESOURCE_LOCK large_archives)
# FIFOs, devices, symbolic links and modes planted in the reader's way: POSIX only.
qv_add_test(zip_planted_files_test SOURCES planted_files_test.cc LIBS qv_archive_fixtures)
qv_add_test(zip_worker_test SOURCES worker_test.cc LIBS qv_zip_engine)
# Fuzz targets of the reader, with their seed corpora replayed under CTest.
qv_add_fuzz_target(zip_list_fuzz SOURCE ${PROJECT_SOURCE_DIR}/tests/fuzz/zip_list_fuzz.cc LIBS qv_zip_engine
                   CORPUS ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/zip_list_fuzz)
qv_add_fuzz_target(zip_join_fuzz SOURCE ${PROJECT_SOURCE_DIR}/tests/fuzz/zip_join_fuzz.cc LIBS qv_zip_engine
                   CORPUS ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/zip_join_fuzz)
