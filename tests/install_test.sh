#!/usr/bin/env bash
# install_test.sh -- install into a temporary prefix and build an example against it,
# once through find_package(lumo) and once through pkg-config.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/lumo.h"
libdir=$(dirname "$(find "$prefix" -name lumo.pc)")/..
sample=$src/tests/data/pngsuite/basn6a08.png

mkdir "$prefix/cm"
cat >"$prefix/cm/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(uses_lumo C)
find_package(lumo REQUIRED)
add_executable(read_transform $src/examples/read_transform.c)
target_link_libraries(read_transform PRIVATE lumo::lumo)
CM
cmake -S "$prefix/cm" -B "$prefix/cm/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cm/build" >/dev/null
LD_LIBRARY_PATH=$libdir "$prefix/cm/build/read_transform" "$sample"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
cc -std=c99 -o "$prefix/rt_pc" "$src/examples/read_transform.c" $(pkg-config --cflags --libs lumo)
LD_LIBRARY_PATH=$libdir "$prefix/rt_pc" "$sample"
echo "installed package works through CMake and pkg-config"
