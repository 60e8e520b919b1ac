# The Debian package: `cpack -G DEB` in the build tree makes quorvane_VERSION_ARCH.deb of what
# `cmake --install` installs. Configure with -DCMAKE_INSTALL_PREFIX=/usr for Debian's
# multiarch library folder (lib/<triplet>).
set(QV_PACKAGE_MAINTAINER "Quorvane maintainers <maintainers@quorvane.invalid>" CACHE STRING
    "The Debian package's Maintainer field")

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "library to unzip archives, reduce bitmaps to 256 colours and convert documents to HTML")
# The long description in lines of Debian's width.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quorvane is a library a host program loads through a C interface"
  "(quorvane.h) to extract zip archives (split, spanned, encrypted), rewrite BMP"
  "files as 256-colour bitmaps and have LibreOffice Writer convert documents to"
  "HTML. The package holds the shared library, its unzip engine and office"
  "module, the header, the quorvane command with its manual page, and the"
  "pkg-config and CMake files to build against it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries are stripped in the package, as Debian ships them (the build tree keeps the symbols).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the package's programs and libraries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for packages built against the library, and the trigger that refreshes the
# loader's cache when it is installed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Html drives the word processor, which is loaded only for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libreoffice-writer-nogui)

include(CPack)
