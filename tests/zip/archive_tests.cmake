# Archive reading, multi-part sets, joining and the zip worker.
qv_add_test(zip_format_test SOURCES format_test.cc LIBS qv_zip_archive)
add_library(qv_archive_fixtures STATIC archive_fixtures.cc)
target_include_directories(qv_archive_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qv_archive_fixtures PUBLIC qv_zip_engine GTest::gtest)
foreach(t end_record directory spanned join)
  qv_add_test(zip_${t}_test SOURCES ${t}_test.cc LIBS qv_archive_fixtures)
endforeach()
qv_add_test(zip_worker_test SOURCES worker_test.cc LIBS qv_zip_engine)
