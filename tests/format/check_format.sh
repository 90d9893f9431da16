#!/bin/sh
# Fails when a C++ file of the repository is not as the repository's .clang-format lays
# it out, and names each one with the first lines that differ.
set -eu
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find . -path ./build -prune -o -path './build-*' -prune -o \
        \( -name '*.cpp' -o -name '*.h' \) -print)
fi
status=0
for f in $files; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
        echo "not formatted: $f"
        clang-format --style=file "$f" | diff "$f" - | head -20 || true
        status=1
    fi
done
exit $status
