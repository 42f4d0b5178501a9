#!/usr/bin/env bash
# Checks the C++ sources against the root .clang-format and .clang-tidy.
#
#   scripts/check-style.sh [--base REV] [--build DIR] [--no-format] [--no-tidy]
#       checks the formatting of every tracked C++ file, then runs clang-tidy
#       on the C++ files changed since REV (default: origin/main, or HEAD~1
#       when there is no origin/main or it is HEAD itself).
#   scripts/check-style.sh --fix-format
#       reformats every tracked C++ file in place (the same files the check
#       reads) and does nothing else.
#
# DIR is a configured build tree with compile_commands.json (default:
# build/test; configured here when missing). Exits 1 when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

base=""
build=build/test
doFormat=1
doTidy=1
fixFormat=0
while (($#)); do
  case "$1" in
    --base) base=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-format) doFormat=0; shift ;;
    --no-tidy) doTidy=0; shift ;;
    --fix-format) fixFormat=1; shift ;;
    *) echo "usage: $0 [--base REV] [--build DIR] [--no-format] [--no-tidy] | --fix-format" >&2; exit 2 ;;
  esac
done

clangFormat=${CLANG_FORMAT:-clang-format}
clangTidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-$(nproc)}

# Tracked C++ files. Table files (*.inc) keep their hand-aligned columns.
cxxFiles() { git ls-files -z -- '*.cpp' '*.h'; }

if ((fixFormat)); then
  cxxFiles | xargs -0 -r -P "$jobs" -n 16 "$clangFormat" -i --style=file
  exit 0
fi

status=0

if ((doFormat)); then
  echo "== clang-format: tracked C++ files =="
  if ! cxxFiles | xargs -0 -r -P "$jobs" -n 16 "$clangFormat" --dry-run --Werror --style=file; then
    echo "Formatting differs; run: scripts/check-style.sh --fix-format" >&2
    status=1
  fi
fi

if ((doTidy)); then
  if [ -z "$base" ]; then
    if git rev-parse -q --verify origin/main >/dev/null &&
      [ "$(git rev-parse origin/main)" != "$(git rev-parse HEAD)" ]; then
      base=$(git merge-base origin/main HEAD)
    elif git rev-parse -q --verify HEAD~1 >/dev/null; then
      base=HEAD~1
    else
      base=$(git hash-object -t tree /dev/null)  # the empty tree: every file counts
    fi
  fi
  echo "== clang-tidy: C++ files changed since $(git rev-parse --short "$base") =="
  # A changed header is checked through the source file of the same name.
  mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' |
    sed 's/\.h$/.cpp/' | sort -u)
  sources=()
  for f in "${changed[@]}"; do
    [ -f "$f" ] && sources+=("$f")
  done
  if ((${#sources[@]} == 0)); then
    echo "no changed C++ source"
  else
    if [ ! -f "$build/compile_commands.json" ]; then
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
    fi
    # Files that no target compiles (there is none today) would have no flags.
    listed=()
    for f in "${sources[@]}"; do
      if grep -qF "\"$PWD/$f\"" "$build/compile_commands.json"; then listed+=("$f"); else echo "not compiled, skipped: $f"; fi
    done
    # The build's precompiled header is the compiler's own format, which
    # clang-tidy cannot read: it is given the same flags without it.
    tidyDb=$(mktemp -d)
    trap 'rm -rf "$tidyDb"' EXIT
    sed -e 's| -Winvalid-pch||g' -e 's| -include [^ ]*/cmake_pch\.hxx||g' \
      "$build/compile_commands.json" >"$tidyDb/compile_commands.json"
    if ((${#listed[@]})) && ! printf '%s\0' "${listed[@]}" |
      xargs -0 -r -P "$jobs" -n 1 "$clangTidy" -p "$tidyDb" --quiet --warnings-as-errors='*' \
      --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error; then
      status=1
    fi
  fi
fi

exit "$status"
