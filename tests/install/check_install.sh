#!/usr/bin/env bash
# Installs the built project into a scratch prefix, then builds and runs a program against the
# installed CMake package and checks the pkg-config file.
#   check_install.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -euo pipefail
source_dir="$1" build_dir="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in include/dovek.h include/dovekC.h include/qscore5.h bin/dovek lib/pkgconfig/dovek.pc \
  lib/cmake/Dovek/DovekConfig.cmake; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$scratch/consumer/consumer"
flags="$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs dovek)"
case "$flags" in
  *-ldovek*) ;;
  *) echo "pkg-config dovek gave: $flags" >&2; exit 1 ;;
esac
echo "installed package works"
