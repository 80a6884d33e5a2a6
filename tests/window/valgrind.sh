#!/bin/sh
# valgrind.sh TEST SANITIZED: runs TEST under memcheck; a definite leak or a
# memory error fails it. Exit 77 (skipped) when it cannot run here.
test=$1 sanitized=$2
if [ "$sanitized" = 1 ]; then
    echo "skipped: the sanitizer build cannot run under valgrind"
    exit 77
fi
if ! command -v valgrind >/dev/null 2>&1; then
    echo "skipped: valgrind is not installed"
    exit 77
fi
exec valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=1 --num-callers=30 "$test"
