# The Windows engine's codec libraries, cross-compiled from Debian's own source packages at the
# versions in scripts/windows-sources.txt and linked statically into UNZENG.DLL: bzip2,
# Zstandard and libdeflate (their library sources compiled here), liblzma (xz's own CMake build,
# as an external project with the same toolchain), ISA-L on x86_64 (its own Makefile.unx, with
# nasm for its assembly). The sources are fetched once into the build tree, at configure time, by
# scripts/windows-sources.sh; a rebuild or a new configure does not fetch again.
#
# Defines the targets qv_codec_bzip2, qv_codec_zstd, qv_codec_lzma, qv_codec_deflate and, on
# x86_64, qv_codec_isal.

set(QV_CODEC_SOURCES ${PROJECT_BINARY_DIR}/codec-sources CACHE PATH
    "Where the Windows codec libraries' sources are fetched and unpacked")
set(_qv_codec_list ${PROJECT_SOURCE_DIR}/scripts/windows-sources.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qv_codec_list})

execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-sources.sh ${QV_CODEC_SOURCES}
                RESULT_VARIABLE _qv_fetch)
if(NOT _qv_fetch EQUAL 0)
  message(FATAL_ERROR "The Windows codec sources could not be fetched into ${QV_CODEC_SOURCES} "
                      "(scripts/windows-sources.sh)")
endif()

# The unpacked folder of each package named in the list: QV_CODEC_DIR_<package>.
file(STRINGS ${_qv_codec_list} _qv_lines)
foreach(line IN LISTS _qv_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ ]+) +([^ ]+)$")
    set(QV_CODEC_DIR_${CMAKE_MATCH_1} ${QV_CODEC_SOURCES}/${CMAKE_MATCH_1}-${CMAKE_MATCH_2})
  endif()
endforeach()
foreach(pkg bzip2 libzstd xz-utils libdeflate libisal)
  if(NOT QV_CODEC_DIR_${pkg})
    message(FATAL_ERROR "${_qv_codec_list} names no version of ${pkg}")
  endif()
endforeach()

# Other people's code: built with its own warnings, not the project's.
function(qv_codec_library name dir)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "-w;-O2" POSITION_INDEPENDENT_CODE ON)
endfunction()

# bzip2: BZ_EXPORT makes the header declare the functions
# themselves rather than pointers to a DLL's.
set(_bz ${QV_CODEC_DIR_bzip2})
qv_codec_library(qv_codec_bzip2 ${_bz} blocksort.c huffman.c crctable.c randtable.c compress.c
                 decompress.c bzlib.c)
target_compile_definitions(qv_codec_bzip2 PUBLIC BZ_EXPORT)
target_include_directories(qv_codec_bzip2 SYSTEM PUBLIC ${_bz})

# Zstandard: the decoder only, in C (the x86_64 assembly loop is for ELF and Mach-O), without
# the legacy formats or threads.
set(_zs ${QV_CODEC_DIR_libzstd}/lib)
qv_codec_library(qv_codec_zstd ${_zs} common/debug.c common/entropy_common.c
                 common/error_private.c common/fse_decompress.c common/pool.c common/threading.c
                 common/xxhash.c common/zstd_common.c decompress/huf_decompress.c
                 decompress/zstd_ddict.c decompress/zstd_decompress.c
                 decompress/zstd_decompress_block.c)
target_compile_definitions(qv_codec_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0
                                                 XXH_NAMESPACE=ZSTD_)
target_include_directories(qv_codec_zstd SYSTEM PUBLIC ${_zs} PRIVATE ${_zs}/common)

# liblzma through xz's own build, static, with the toolchain this tree is built with.
include(ExternalProject)
set(_xz_build ${PROJECT_BINARY_DIR}/codec-build/xz)
ExternalProject_Add(qv_codec_lzma_build
  SOURCE_DIR ${QV_CODEC_DIR_xz-utils}
  BINARY_DIR ${_xz_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS=-w
  # Only the library, on a few jobs of its own (a make above does not share its job slots).
  BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS
                ${CMAKE_COMMAND} --build ${_xz_build} --target liblzma --parallel 4
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_xz_build}/liblzma.a
  DOWNLOAD_COMMAND "" UPDATE_COMMAND "" PATCH_COMMAND "")
add_library(qv_codec_lzma STATIC IMPORTED GLOBAL)
set_target_properties(qv_codec_lzma PROPERTIES IMPORTED_LOCATION ${_xz_build}/liblzma.a
  INTERFACE_INCLUDE_DIRECTORIES ${QV_CODEC_DIR_xz-utils}/src/liblzma/api
  INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
add_dependencies(qv_codec_lzma qv_codec_lzma_build)

# libdeflate: the whole-buffer decompressor only, with its run-time choice of the x86 code paths
# (cpu_features.c); LIBDEFLATE_DLL stays undefined, so the header declares plain functions.
set(_ld ${QV_CODEC_DIR_libdeflate})
qv_codec_library(qv_codec_deflate ${_ld} lib/deflate_decompress.c lib/utils.c
                 lib/x86/cpu_features.c)
target_include_directories(qv_codec_deflate SYSTEM PUBLIC ${_ld})

# ISA-L, x86_64 only: the igzip unit (and the crc unit its Makefile.unx adds to it), built by
# that makefile into a folder of the build tree (the sources are not written to), its assembly
# with nasm for win64; the multibinary dispatchers choose each routine's code path for the
# processor at run time. i686 has no ISA-L: it has no assembly there, and its portable C
# (arch=noarch) took about 1.8 times as long as zlib under Wine to test the engine benchmark's
# large archive (medians of 5: 9.1 s against 5.0 s), so the 32-bit engine streams through zlib.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_isal_build ${PROJECT_BINARY_DIR}/codec-build/isal)
  find_program(QV_MAKE NAMES gmake make REQUIRED)
  find_program(QV_NASM nasm REQUIRED)
  ExternalProject_Add(qv_codec_isal_build
    SOURCE_DIR ${QV_CODEC_DIR_libisal}
    BINARY_DIR ${_isal_build}
    CONFIGURE_COMMAND ""
    # A make above does not share its job slots, so this one has a few of its own; no threads
    # test (only ISA-L's programs use threads).
    BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
                  ${QV_MAKE} -C ${QV_CODEC_DIR_libisal} -f Makefile.unx -j4 units=igzip
                  arch=mingw host_cpu=x86_64 CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} AS=${QV_NASM}
                  CFLAGS_mingw=-w have_threads= O=${_isal_build}/obj
                  lib_name=${_isal_build}/libisal.a lib
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_isal_build}/libisal.a
    DOWNLOAD_COMMAND "" UPDATE_COMMAND "" PATCH_COMMAND "")
  # The headers under the names the engine includes them by.
  file(COPY ${QV_CODEC_DIR_libisal}/include/igzip_lib.h ${QV_CODEC_DIR_libisal}/include/crc.h
       DESTINATION ${_isal_build}/include/isa-l)
  add_library(qv_codec_isal STATIC IMPORTED GLOBAL)
  set_target_properties(qv_codec_isal PROPERTIES IMPORTED_LOCATION ${_isal_build}/libisal.a
    INTERFACE_INCLUDE_DIRECTORIES ${_isal_build}/include)
  add_dependencies(qv_codec_isal qv_codec_isal_build)
endif()
