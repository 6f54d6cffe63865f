# common.bash -- what every tool test script begins with: its arguments, a scratch folder, fail()
# Sourced as: . "$(dirname "$0")/common.bash" LUMO_BINARY DATA_DIR
# Sets lumo (the binary), top (the test data), data (PngSuite in it), work (a
# scratch folder removed at exit, with any background jobs); fail() counts a
# failure, and `finish` ends the script with the verdict.
set -u
lumo=$(realpath "$1")
top=$(realpath "$2")
data=$top/pngsuite
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
finish() {
  [ "$fails" -eq 0 ] && echo "all tests of $(basename "$0") passed"
  exit $((fails > 0))
}
