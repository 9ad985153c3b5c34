# Shared by the package tests; sourced, not run.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# pack BUILD_DIR OUT_DIR: the build packed with its own CPack configuration into OUT_DIR.
pack() {
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; fail "cpack failed"; }
}
