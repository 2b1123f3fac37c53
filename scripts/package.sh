#!/usr/bin/env bash
# Builds the program and makes the Debian package build/default/package/fatura_<version>_amd64.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" --target fatura_program tablo packaging_files -j"$(nproc)"
out="$root/build/default/package"
mkdir -p "$out"
(cd "$root/build/default" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/fatura_*.deb
