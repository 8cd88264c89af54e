#!/usr/bin/env bash
# Regenerates the overlay's built-in font data (frontend/ui/font_data.cpp) and
# its pictures (resources/ui/png/) with tools/ui-assets. The outputs are kept
# in the repository; rerun this only after changing the generator.
#
# Needs the Debian packages fonts-dejavu-core (DejaVu Sans, Bitstream Vera
# licence), libfreetype-dev and libpng-dev.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/ui-assets}
font=${UI_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRANOX_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 >/dev/null
cmake --build "$build" --target ui-assets
mkdir -p "$root/resources/ui/png"
"$build/tools/ui-assets" "$font" "$root/frontend/ui/font_data.cpp" "$root/resources/ui/png"
