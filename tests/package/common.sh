# Shared by the package tests (sourced): the files a host works on, and the installed layout.
# $CMAKE and $CPACK name the build's own tools (default: those on the path).
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

# make_inputs DIR SOURCE: DIR/work with a copy of a sample bitmap and DIR/tiny.zip, made by zip,
# holding notes/hello.txt.
make_inputs() {
  local dir=$1 source=$2
  rm -rf "$dir/work" "$dir/tiny" "$dir/tiny.zip"
  mkdir -p "$dir/work" "$dir/tiny/notes"
  cp "$source/samples/landscape-24bit.bmp" "$dir/work/picture.bmp"
  printf 'hello from the package test' > "$dir/tiny/notes/hello.txt"
  (cd "$dir/tiny" && zip -q -r ../tiny.zip notes)
}

# run_host HOST DIR VERSION [DOCUMENT]: the host on DIR's inputs with no library path set, so
# that only run paths find the library, its engine and its office module.
run_host() {
  local host=$1 dir=$2 version=$3
  shift 3
  env -u LD_LIBRARY_PATH -u LD_PRELOAD "$host" "$version" "$dir/work" "$dir/work/picture.bmp" \
    "$dir/tiny.zip" notes/hello.txt 'hello from the package test' "$@"
}

# expected_files LIBDIR MANDIR CONFIG HAVE_OFFICE VERSION: every file an install holds, relative
# to its prefix, sorted.
expected_files() {
  local libdir=$1 mandir=$2 config=$3 office=$4 version=$5
  {
    echo bin/quorvane
    echo include/quorvane.h
    echo "$libdir/libquorvane.so"
    echo "$libdir/libquorvane.so.${version%%.*}"
    echo "$libdir/libquorvane.so.$version"
    echo "$libdir/quorvane/libunzeng.so"
    [ "$office" = 1 ] && echo "$libdir/quorvane/libqvoffice.so"
    echo "$libdir/cmake/Quorvane/QuorvaneConfig.cmake"
    echo "$libdir/cmake/Quorvane/QuorvaneConfigVersion.cmake"
    echo "$libdir/cmake/Quorvane/QuorvaneTargets.cmake"
    echo "$libdir/cmake/Quorvane/QuorvaneTargets-$config.cmake"
    echo "$libdir/pkgconfig/quorvane.pc"
    echo "$mandir/man1/quorvane.1.gz"
  } | LC_ALL=C sort
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
