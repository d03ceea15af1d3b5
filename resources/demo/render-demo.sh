#!/usr/bin/env bash
# Renders the demo conversation through Velmar behind velmar-render's automixer: the processed
# and the original mix, the report, the spectra picture and the plug-in window picture. Then the
# voice library: the conversation's two halves as two episodes of one show, the second rendered
# once with an empty library and once after the first kept its talkers, compared over each
# talker's first 5 seconds. Last, it plays the microphones through one QM Automix each into
# Velmar and draws all the windows. Needs sox to cut the episodes.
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
command -v sox > /dev/null || { echo "render-demo: sox is needed to cut the episodes (make deps)" >&2; exit 1; }

# The committed microphones are FLAC; the renderer reads them as they are.
mkdir -p "$out"
args=()
names=()
while read -r name _voice _pitch _mic; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    args+=(--mic "$name=$here/mic-$lower.flac")
    names+=("$name")
done < "$here/talkers.txt"

# The window picture is drawn off-screen; a virtual display is used when there is none, as a
# host's would be.
runner=()
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
    runner=(xvfb-run -a)
fi

# Both mixes at the same integrated loudness, so that a listener compares colour, not level. No
# kept voice of the user's takes part: the demo sounds the same on every machine.
echo "demo: rendering the conversation into $out"
"${runner[@]}" "$render" "${args[@]}" --no-library --match-loudness \
    -o "$out/conversation-velmar.wav" \
    --dry-out "$out/conversation-original.wav" \
    --report "$out/report.json" \
    --spectra "$out/spectra.png" \
    --picture "$out/window.png" \
    --state-out "$out/velmar-state.bin"

# Two episodes of one show: every talker speaks once in the first half of the conversation and
# once more in the second. The cut lies in the pause after the last of them ends a first turn,
# found on the microphones themselves: a talker's speech starts after its leading silence, and
# its first turn ends at its first pause of half a second.
episodes="$out/episodes"
library="$out/voice-library"
rm -rf "$episodes" "$library"
mkdir -p "$episodes"
cut=0
for name in "${names[@]}"; do
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    mic="$here/mic-$lower.flac"
    sox "$mic" "$episodes/speech.wav" silence 1 0.01 0.1%
    sox "$mic" "$episodes/turn.wav" silence 1 0.01 0.1% 1 0.5 0.1%
    cut=$(awk -v cut="$cut" -v all="$(soxi -D "$mic")" -v speech="$(soxi -D "$episodes/speech.wav")" \
        -v turn="$(soxi -D "$episodes/turn.wav")" 'BEGIN { end = all - speech + turn; print (end > cut ? end : cut) }')
done
cut=$(awk -v cut="$cut" 'BEGIN { print cut + 0.3 }')
rm -f "$episodes/speech.wav" "$episodes/turn.wav"
first=()
second=()
for name in "${names[@]}"; do
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    sox "$here/mic-$lower.flac" "$episodes/episode1-$lower.flac" trim 0 "$cut"
    sox "$here/mic-$lower.flac" "$episodes/episode2-$lower.flac" trim "$cut"
    first+=(--mic "$name=$episodes/episode1-$lower.flac")
    second+=(--mic "$name=$episodes/episode2-$lower.flac")
done

# Episode 2 with a fresh, empty library: every talker is learned from its first word on. Then
# episode 1 keeps its talkers, and episode 2 starts each of them from its kept voice.
echo "demo: episode 2 (from ${cut} s) without the voice library"
"$render" "${second[@]}" -q --library "$library" --early 5 \
    -o "$out/episode2-without-library.wav" --report "$out/episode2-without-library.json"
echo "demo: episode 1 keeps its talkers in $library"
"$render" "${first[@]}" -q --library "$library" --keep-voices --report "$out/episode1.json"
echo "demo: episode 2 with the voice library"
"$render" "${second[@]}" -q --library "$library" --early 5 \
    -o "$out/episode2-with-library.wav" --report "$out/episode2-with-library.json"
"${runner[@]}" "$render" --compare "without the library=$out/episode2-without-library.json" \
    --compare "with the library=$out/episode2-with-library.json" \
    --report "$out/early-deviation.json" --picture "$out/early-deviation.png" | tee "$out/early-deviation.txt"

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
  episodes/                  the microphones cut into two episodes of one show
  voice-library/             the voices episode 1 kept (one readable file per talker)
  episode2-*-library.wav     episode 2 rendered with an empty library, and after episode 1
                             kept its talkers; their reports beside them
  early-deviation.json/.png  each talker's deviation from its target over its first 5 s in
                             episode 2, without and with the library (figures above)
Listen to the two mixes one after the other, for example:
  play $out/conversation-original.wav $out/conversation-velmar.wav
(play comes with sox; aplay or any audio player will do too.)
TEXT
