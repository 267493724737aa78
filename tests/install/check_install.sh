#!/usr/bin/env bash
# Installs the built project into a fresh prefix and uses it the way a user would, in a clean
# environment (no LD_LIBRARY_PATH, nothing but PATH and HOME): runs the installed tool, and
# builds and runs one consumer program through find_package(Dovek) and one through
# pkg-config. The installed tree is moved before it is used, so that nothing in it may depend
# on the prefix it was installed to.
#   check_install.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -euo pipefail
source_dir="$1" build_dir="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/tool-data" "$scratch/cmake-data" "$scratch/pkg-config-data"
cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/prefix"
prefix="$scratch/prefix"

fail() {
  echo "check_install: $*" >&2
  exit 1
}
clean_env() { env -i PATH="$PATH" HOME="$scratch/home" "$@"; }

# The library directory is wherever the pkg-config file went (lib, lib64, lib/<triplet>).
pc_file="$(find "$prefix" -name dovek.pc -path '*/pkgconfig/*' | head -n 1)"
[ -n "$pc_file" ] || fail "dovek.pc not installed"
libdir="$(dirname "$(dirname "$pc_file")")"
for file in "$prefix/include/dovek.h" "$prefix/include/dovekC.h" "$prefix/include/qscore5.h" \
  "$prefix/bin/dovek" "$libdir/cmake/Dovek/DovekConfig.cmake" "$libdir/libdovek.so.1" \
  "$libdir/libdovekC.so.1" "$libdir/libqscore5.so.5"; do
  [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# The installed tool.
tool() { clean_env "$prefix/bin/dovek" --dir "$scratch/tool-data" "$@"; }
version="$(tool --version)" || fail "the installed dovek does not run"
[[ "$version" == *"embedded engine"* ]] || fail "dovek --version printed: $version"
tool create planets >/dev/null
id="$(tool put planets '{"name": "Earth", "moons": 1}')"
found="$(tool query planets '{"moons": 1}')"
[[ "$found" == *Earth* ]] || fail "dovek query printed: $found"
[[ "$(tool get planets "$id")" == *Earth* ]] || fail "dovek get $id did not print the document"

# A consumer through find_package(Dovek).
clean_env cmake -S "$source_dir/tests/install/consumer" -B "$scratch/cmake-consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake-consumer.log" 2>&1 ||
  { cat "$scratch/cmake-consumer.log" >&2; fail "find_package(Dovek) failed"; }
clean_env cmake --build "$scratch/cmake-consumer" >"$scratch/cmake-consumer.log" 2>&1 ||
  { cat "$scratch/cmake-consumer.log" >&2; fail "the find_package consumer does not build"; }
clean_env "$scratch/cmake-consumer/consumer" "$scratch/cmake-data" ||
  fail "the find_package consumer failed"

# A consumer through pkg-config. It must link with the flags alone: the linker finds no library
# that pkg-config leaves out. It then runs with a run path naming the library directory, as an
# application installed outside the system directories would; the libraries find each other.
pkg_config() { clean_env PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config "$@"; }
read -r -a cflags <<<"$(pkg_config --cflags dovek)"
read -r -a libs <<<"$(pkg_config --libs dovek)"
consumer="$scratch/pkg-config-consumer"
clean_env c++ -std=c++17 -c -o "$consumer.o" "$source_dir/tests/install/consumer/main.cpp" \
  "${cflags[@]}" || fail "the pkg-config consumer does not compile with: ${cflags[*]}"
clean_env c++ -o "$consumer-flags-only" "$consumer.o" "${libs[@]}" ||
  fail "the pkg-config consumer does not link with: ${libs[*]}"
clean_env c++ -o "$consumer" "$consumer.o" "${libs[@]}" \
  "-Wl,-rpath,$(pkg_config --variable=libdir dovek)" || fail "the pkg-config consumer does not link"
clean_env "$consumer" "$scratch/pkg-config-data" || fail "the pkg-config consumer failed"

echo "installed package works"
