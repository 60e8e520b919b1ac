# Archive reading, multi-part sets, joining and the zip worker.
qv_add_test(zip_format_test SOURCES format_test.cc LIBS qv_zip_archive)
