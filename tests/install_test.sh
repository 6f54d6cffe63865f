#!/usr/bin/env bash
# install_test.sh -- install into a temporary prefix and use the package as its users do
#
# Builds an example against the shared library through find_package(lumo)
# and through pkg-config; links a C program statically, through
# lumo::lumo_static in a C-only project and through `pkg-config --static`,
# and runs it; and runs the installed tool from the prefix, with no
# LD_LIBRARY_PATH, to show its relative run path finds the library.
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
paletted=$src/tests/data/pngsuite/tbbn3p08.png
unset LD_LIBRARY_PATH

fail() { echo "install_test: $*" >&2; exit 1; }
# A statically linked program needs neither liblumo.so nor the C++ runtime.
no_shared_lumo() {
    if readelf -d "$1" | grep -E 'NEEDED.*(liblumo|libstdc\+\+)'; then
        fail "$1 needs a shared library it should not"
    fi
}

mkdir "$prefix/cm"
cat >"$prefix/cm/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(uses_lumo C)
find_package(lumo REQUIRED)
add_executable(read_transform $src/examples/read_transform.c)
target_link_libraries(read_transform PRIVATE lumo::lumo)
add_executable(static_link $src/tests/c/static_link.c)
target_link_libraries(static_link PRIVATE lumo::lumo_static)
CM
cmake -S "$prefix/cm" -B "$prefix/cm/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cm/build" >/dev/null
LD_LIBRARY_PATH=$libdir "$prefix/cm/build/read_transform" "$sample"
no_shared_lumo "$prefix/cm/build/static_link"
"$prefix/cm/build/static_link" "$paletted"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
cc -std=c99 -o "$prefix/rt_pc" "$src/examples/read_transform.c" $(pkg-config --cflags --libs lumo)
LD_LIBRARY_PATH=$libdir "$prefix/rt_pc" "$sample"
# Wholly static: every library comes from its archive, in the order
# pkg-config gives.  Debian's ISA-L ships no archive: with that engine and
# no libisal.a, liblumo alone comes from its archive and ISA-L stays shared.
static_libs=$(pkg-config --static --cflags --libs lumo)
if grep -qw -- -lisal <<<"$static_libs" && [ "$(cc -print-file-name=libisal.a)" = libisal.a ]; then
    cc -std=c99 -o "$prefix/static_pc" "$src/tests/c/static_link.c" \
        ${static_libs/-llumo/-Wl,-Bstatic -llumo -Wl,-Bdynamic}
else
    cc -std=c99 -static -o "$prefix/static_pc" "$src/tests/c/static_link.c" $static_libs
fi
no_shared_lumo "$prefix/static_pc"
"$prefix/static_pc" "$paletted"

tool=$prefix/bin/lumo
if [ -x "$tool" ]; then
    readelf -d "$tool" | grep -q 'R.*PATH.*\$ORIGIN' || fail "the tool has no relative run path"
    "$tool" check "$sample" >/dev/null || fail "the installed tool does not run from its prefix"
    # The prefix moved elsewhere: the relative run path still holds.
    mv "$prefix" "$prefix.moved"
    trap 'rm -rf "$prefix.moved"' EXIT
    "$prefix.moved/bin/lumo" check "$sample" >/dev/null || fail "the moved tool does not run"
fi
echo "installed package works through CMake and pkg-config, shared and static, and the tool runs"
