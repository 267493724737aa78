#!/usr/bin/env bash
# A scripted session of the dovek tool on real data from the iso-codes package: two
# collections created and imported (with the progress bar when the standard error is a
# terminal), a few queries (implicit equality, $in, $and with a range, $exists, and one that
# fails with its message), the list of collections and the information of one. It works in a
# fresh temporary directory, removed at the end, or in the directory DOVEK_DIR names (which
# may be one on a server: ./run demo remote).
#
#   tools/dovek/demo_session.sh PATH-OF-THE-DOVEK-TOOL [ISO-CODES-JSON-DIRECTORY]
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-OF-THE-DOVEK-TOOL [ISO-CODES-JSON-DIRECTORY]" >&2
  exit 2
fi
dovek="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
data="${2:-/usr/share/iso-codes/json}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Shows the command as a user would type it, then runs it.
run() {
  local shown="dovek"
  for argument in "$@"; do
    if [[ "$argument" =~ ^[A-Za-z0-9_./=-]+$ ]]; then
      shown+=" $argument"
    else
      shown+=" '$argument'"
    fi
  done
  printf '\n$ %s\n' "$shown"
  "$dovek" "$@"
}

run create subdivisions
run import subdivisions "$data/iso_3166-2.json"
run create languages
run import languages "$data/iso_639-3.json"
# A server's directory has no listing yet (DOVEK_DIR may name one: ./run demo remote).
case "${DOVEK_DIR:-}" in
  dovek://*) ;;
  *) run list --long ;;
esac
run query subdivisions '{"type": "Canton"}' --limit 3
run query subdivisions '{"code": {"$in": ["CH-GE", "DE-BE", "JP-13", "US-NY"]}}'
run query subdivisions \
  '{"$and": [{"type": "Canton"}, {"code": {"$gte": "CH-"}}, {"code": {"$lt": "CI"}}]}' --count
run query languages '{"alpha_2": {"$exists": true}, "type": "L"}' --limit 3
run query subdivisions '{"code": {"$all": ["CH-GE"]}}' || echo "(exit status $?)"
run info subdivisions
