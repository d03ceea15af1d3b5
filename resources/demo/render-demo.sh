#!/usr/bin/env bash
# Renders the demo conversation through Velmar behind velmar-render's automixer: the processed
# and the original mix, the report, the spectra picture and the plug-in window picture; then
# plays the microphones through one QM Automix each into Velmar and draws all the windows.
#
# Usage: resources/demo/render-demo.sh BUILD_FOLDER OUTPUT_FOLDER
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
out="${2:?output folder}"
render="$build/tools/velmar-render"
desk="$build/tools/velmar-desk"
for tool in "$render" "$desk"; do
    [[ -x "$tool" ]] || { echo "render-demo: $tool is not built" >&2; exit 1; }
done

# The committed microphones are FLAC; the renderer reads them as they are.
mkdir -p "$out"
args=()
while read -r name _voice _pitch _mic; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    args+=(--mic "$name=$here/mic-$lower.flac")
done < "$here/talkers.txt"

# The window picture is drawn off-screen; a virtual display is used when there is none, as a
# host's would be.
runner=()
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
    runner=(xvfb-run -a)
fi

# Both mixes at the same integrated loudness, so that a listener compares colour, not level.
echo "demo: rendering the conversation into $out"
"${runner[@]}" "$render" "${args[@]}" --match-loudness \
    -o "$out/conversation-velmar.wav" \
    --dry-out "$out/conversation-original.wav" \
    --report "$out/report.json" \
    --spectra "$out/spectra.png" \
    --picture "$out/window.png" \
    --state-out "$out/velmar-state.bin"

# The same microphones as a DAW session: a QM Automix on each track (named after the talker),
# Velmar on the bus they feed.
echo "demo: drawing QM Automix and Velmar into $out"
"${runner[@]}" "$desk" "${args[@]}" -o "$out/automix-and-velmar.png"

cat <<TEXT

demo: done. In $out:
  conversation-original.wav  the automixer's mix of the four poor microphones, before Velmar
  conversation-velmar.wav    the same mix through Velmar, following each talker by name, at
                             the original's loudness
  report.json                per voice: frames learned, pitch, the 11 gains, spectra, deviation;
                             the loudness of both mixes
  spectra.png                each voice's spectrum before and after, with its target
  window.png                 the plug-in window at the end of the conversation
  automix-and-velmar.png     the four QM Automix windows and Velmar's, with the microphones
                             played through the automixers into Velmar
  velmar-state.bin           the plug-in state with the learned voices (--state-in to reuse)
Listen to the two mixes one after the other, for example:
  play $out/conversation-original.wav $out/conversation-velmar.wav
(play comes with sox; aplay or any audio player will do too.)
TEXT
