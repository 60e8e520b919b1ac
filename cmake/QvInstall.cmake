# What `cmake --install` puts in place (POSIX): the library with its soname, the header, the
# engine and the office module in the library's private folder, the command and its manual page,
# and the files that let other builds find the library (a CMake package and a pkg-config file).
# No static subsystem library and no test program is installed.
include(CMakePackageConfigHelpers)

set(QV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvane)

# The header's folder is on the target (its INSTALL_INTERFACE).
install(TARGETS quorvane EXPORT QuorvaneTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/quorvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS unzeng LIBRARY DESTINATION ${QV_PRIVATE_LIBDIR})
if(TARGET qvoffice)
  install(TARGETS qvoffice LIBRARY DESTINATION ${QV_PRIVATE_LIBDIR})
endif()
install(TARGETS quorvane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as Debian keeps them.
set(QV_MAN_PAGE ${PROJECT_SOURCE_DIR}/tools/quorvane.1)
find_program(QV_GZIP gzip)
if(QV_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/quorvane.1.gz
    COMMAND ${QV_GZIP} -9 -n -c ${QV_MAN_PAGE} > ${PROJECT_BINARY_DIR}/quorvane.1.gz
    DEPENDS ${QV_MAN_PAGE} COMMENT "Compressing the manual page")
  add_custom_target(qv_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/quorvane.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${QV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# find_package(Quorvane): the imported target Quorvane::quorvane with the header's folder. A 0.x
# library may change its interface from one minor version to the next, so a request for 0.1
# accepts 0.1.x only (from 1.0 on, the same major version would do).
install(EXPORT QuorvaneTargets NAMESPACE Quorvane:: DESTINATION ${QV_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake INSTALL_DESTINATION ${QV_CMAKE_PACKAGE_DIR})
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(QV_VERSION_COMPATIBILITY SameMinorVersion)
else()
  set(QV_VERSION_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ${QV_VERSION_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
        DESTINATION ${QV_CMAKE_PACKAGE_DIR})

# quorvane.pc, written when installing: its paths are those of the prefix installed to (which
# `cmake --install --prefix` or a package may choose), not of the one configured.
install(CODE "
  set(QV_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/quorvane.pc.in\")
  set(QV_PC_OUTPUT \"${PROJECT_BINARY_DIR}/pkgconfig/quorvane.pc\")
  set(QV_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QV_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(QV_PC_VERSION \"${PROJECT_VERSION}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/QvPkgConfig.cmake\")
")
