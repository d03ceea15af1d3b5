#!/usr/bin/env bash
# Prints a checksum of every output of three reference renders: the demo conversation behind the
# renderer's automixer, its mixed bus in whole-bus mode with 37-sample blocks, and a stereo copy
# of the bus with 509-sample blocks, each with its saved state and report. A change that must not
# alter a single output bit leaves this list unchanged. The outputs are pinned at 24 bits, the
# depth the baseline was taken at, so the 16-bit demo microphones do not set it.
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

cd "$work" && sha256sum automix.wav automix.state automix.json whole-bus.wav whole-bus.state \
    whole-bus.json stereo.wav stereo.state stereo.json
