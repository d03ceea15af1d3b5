#!/usr/bin/env bash
# Makes the demo conversation: one microphone file per talker, each talker speaking in turn into
# a poor microphone of its own and silent while the others speak. Run once; the results are
# committed beside this script. Needs espeak-ng and sox.
#
# Usage: resources/demo/make-demo-audio.sh [output folder, default: this folder]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
rate=48000
pause=0.6   # seconds between turns
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What each poor microphone does (sox effects).
mic_effects() {
    case "$1" in
        boomy)   echo "bass +12 180 equalizer 250 1.2q +5" ;;          # proximity effect, boxy low end
        thin)    echo "highpass 350 treble +4 4000" ;;                 # tiny capsule, no body
        harsh)   echo "equalizer 3200 0.9q +11 equalizer 6000 1q +5" ;; # presence peak, sibilant edge
        muffled) echo "lowpass 3500 equalizer 400 1q +5" ;;            # behind a mask or under a desk
        *) echo "unknown microphone $1" >&2; exit 1 ;;
    esac
}

declare -A voice pitch mic
names=()
while read -r name v p m; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    voice[$name]=$v; pitch[$name]=$p; mic[$name]=$m; names+=("$name")
done < "$here/talkers.txt"

# Each turn: synthesise, colour with the talker's microphone, 48 kHz mono 16-bit, no dither so
# that silence stays digital silence.
turn=0
while read -r name text; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    turn=$((turn + 1))
    espeak-ng -v "${voice[$name]}" -p "${pitch[$name]}" -s 160 -w "$work/raw-$turn.wav" "$text"
    # shellcheck disable=SC2046
    sox -D "$work/raw-$turn.wav" -r $rate -c 1 -b 16 "$work/turn-$turn.wav" \
        gain -12 $(mic_effects "${mic[$name]}") gain -n -6 rate -v $rate
    echo "$name" > "$work/who-$turn"
done < "$here/turns.txt"

# Each microphone hears its own turns; everything else is silence of the same length.
for name in "${names[@]}"; do
    parts=()
    for ((t = 1; t <= turn; t++)); do
        if [[ "$(cat "$work/who-$t")" == "$name" ]]; then
            parts+=("$work/turn-$t.wav")
        else
            len=$(soxi -D "$work/turn-$t.wav")
            sox -n -r $rate -c 1 -b 16 "$work/silence-$name-$t.wav" trim 0 "$len"
            parts+=("$work/silence-$name-$t.wav")
        fi
        sox -n -r $rate -c 1 -b 16 "$work/pause-$name-$t.wav" trim 0 $pause
        parts+=("$work/pause-$name-$t.wav")
    done
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    sox -D "${parts[@]}" -b 16 -C 8 "$out/mic-$lower.flac"
    echo "wrote $out/mic-$lower.flac ($(soxi -d "$out/mic-$lower.flac"))"
done
