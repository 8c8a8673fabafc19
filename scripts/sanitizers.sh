# Sourced by scripts/test, scripts/fuzz and scripts/tsan: the sanitizer builds
# and the options their programs run with.
# shellcheck shell=bash
sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
supp="$sanitizer_root/tests/sanitizers"

# Configures and builds the address + undefined-behaviour build with the
# fuzz targets into $ASAN_BUILD_DIR (default build-asan); arguments are
# targets (default: the tests and the fuzz targets).
build_asan() {
  local dir=${ASAN_BUILD_DIR:-$sanitizer_root/build-asan}
  CC=clang-14 CXX=clang++-14 BUILD_DIR=$dir QUAVEL_BUILD_TARGETS="${*:-quavel_tests quavel_fuzz}" \
    "$sanitizer_root/scripts/build" -DQUAVEL_SANITIZE=ON -DQUAVEL_FUZZ=ON
}

# The options of sanitized programs. A finding ends the program with an
# error (UBSan too), with a stack; the suppressions are in tests/sanitizers/.
# Leaks are looked for in the fuzz targets (scripts/fuzz turns it on), not in
# the test programs: what they leave at exit is Chromium's (QtWebEngine),
# fontconfig's, udev's and the QML objects those hold, and with Qt built
# without frame pointers the stacks stop at the first Qt frame, so those
# reports cannot be told apart from ours (tests/sanitizers/README.md).
export_asan_options() {
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1:detect_odr_violation=0:suppressions=$supp/asan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
}

export_tsan_options() {
  export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp:report_signal_unsafe=0"
}
