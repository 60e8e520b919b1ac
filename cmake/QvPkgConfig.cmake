# Run by `cmake --install`: writes quorvane.pc for the prefix being installed to and installs it.
# Set before: QV_PC_TEMPLATE, QV_PC_OUTPUT, QV_PC_LIBDIR, QV_PC_INCLUDEDIR (each relative to the
# prefix or absolute), QV_PC_VERSION.
set(QV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${QV_PC_${kind}}")
    set(QV_PC_${kind}_FIELD "${QV_PC_${kind}}")
  else()
    set(QV_PC_${kind}_FIELD "\${prefix}/${QV_PC_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${QV_PC_LIBDIR}")
  set(qv_pc_destination "${QV_PC_LIBDIR}/pkgconfig")
else()
  set(qv_pc_destination "${CMAKE_INSTALL_PREFIX}/${QV_PC_LIBDIR}/pkgconfig")
endif()
configure_file("${QV_PC_TEMPLATE}" "${QV_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${qv_pc_destination}" TYPE FILE FILES "${QV_PC_OUTPUT}")
