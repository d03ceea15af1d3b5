#!/usr/bin/env bash
# Prints a checksum of every output of five reference renders, each with its saved state and
# report: the demo conversation behind the renderer's automixer; its mixed bus in whole-bus mode
# with 37-sample blocks; a stereo copy of the bus with 509-sample blocks; the stereo bus with
# 333-sample blocks at Amount 80; and the bus following a scripted table as a host meets one, in
# 96-sample blocks: gains that step abruptly between three named talkers, a channel of another
# group and a silent unnamed channel. A change that must not alter a single output bit leaves this
# list unchanged. The outputs are pinned at 24 bits, the depth the baseline was taken at, so the
# 16-bit demo microphones do not set it.
#
# Every render runs with --no-library, so that no kept voice of the developer's moves a checksum.
#
# Usage: scripts/render-fingerprint.sh BUILD_FOLDER [WORK_FOLDER]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
render="${1:?build folder}/tools/velmar-render"
work="${2:-$(mktemp -d)}"
[[ -x "$render" ]] || { echo "render-fingerprint: $render is not built" >&2; exit 1; }
mkdir -p "$work/mics"

mics=()
while read -r name _voice _pitch _mic; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    [[ -f "$work/mics/$lower.wav" ]] || sox "$here/resources/demo/mic-$lower.flac" "$work/mics/$lower.wav"
    mics+=(--mic "$name=$work/mics/$lower.wav")
done < "$here/resources/demo/talkers.txt"

"$render" -q --no-library --bits 24 "${mics[@]}" -o "$work/automix.wav" --dry-out "$work/bus.wav" \
    --report "$work/automix.json" --state-out "$work/automix.state"
"$render" -q --no-library --bits 24 "$work/bus.wav" --block 37 -o "$work/whole-bus.wav" \
    --report "$work/whole-bus.json" --state-out "$work/whole-bus.state"
sox "$work/bus.wav" -c 2 "$work/bus-stereo.wav" remix 1 1v0.5
"$render" -q --no-library --bits 24 "$work/bus-stereo.wav" --block 509 --state-in "$work/whole-bus.state" \
    -o "$work/stereo.wav" --report "$work/stereo.json" --state-out "$work/stereo.state"

"$render" -q --no-library --bits 24 "$work/bus-stereo.wav" --block 333 --param amount=80 \
    -o "$work/odd-blocks.wav" --report "$work/odd-blocks.json" --state-out "$work/odd-blocks.state"
cat > "$work/steps.table" <<'SCENARIO'
0   set 0 A Ada 0.9
0   set 1 A Ben 0.04
0   set 2 A Cora 0.04
0   set 3 B Dev 0.8
0   set 4 A "" 0
10  gain 0 0.04
10  gain 1 0.9
20  gain 1 0.04
20  gain 2 0.9
30  gain 2 0.04
30  gain 0 0.9
40  gain 0 0.04
40  gain 1 0.9
50  gain 1 0.04
50  gain 2 0.9
SCENARIO
"$render" -q --no-library --bits 24 "$work/bus.wav" --table "$work/steps.table" --block 96 \
    -o "$work/table.wav" --report "$work/table.json" --state-out "$work/table.state"

cd "$work" && sha256sum automix.wav automix.state automix.json whole-bus.wav whole-bus.state \
    whole-bus.json stereo.wav stereo.state stereo.json odd-blocks.wav odd-blocks.state odd-blocks.json \
    table.wav table.state table.json
