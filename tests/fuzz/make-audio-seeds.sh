#!/usr/bin/env bash
# Makes the audio-file fuzzer's seeds: a fraction of a second of synthetic speech in every format
# and layout velmar-render reads (WAV and AIFF at each depth, FLAC, Ogg Vorbis, MP3 at MPEG-1 and
# MPEG-2 rates), plus the damaged shapes the decoders must survive: a header promising more than
# the file holds, a file cut inside a frame, bytes changed inside the audio.
#
# Usage: tests/fuzz/make-audio-seeds.sh FOLDER   (needs espeak-ng, sox and lame)
set -euo pipefail

out="${1:?folder for the seeds}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

espeak-ng -v en-us+f3 -s 200 -w "$work/voice.wav" "a"
sox "$work/voice.wav" -r 16000 -c 1 "$work/mono.wav" trim 0 0.06
sox "$work/mono.wav" -c 2 "$work/stereo.wav" remix 1 1v0.5

sox "$work/mono.wav" -b 8 -e unsigned-integer "$out/mono-u8.wav"
sox "$work/mono.wav" -b 16 "$out/mono-16.wav"
sox "$work/stereo.wav" -b 24 "$out/stereo-24.wav"
sox "$work/mono.wav" -e floating-point -b 32 "$out/mono-32f.wav"
sox "$work/stereo.wav" -b 16 "$out/stereo-16.aiff"
sox "$work/mono.wav" -b 24 "$out/mono-24.aiff"
sox "$work/mono.wav" -b 16 "$out/mono-16.flac"
sox "$work/stereo.wav" -b 24 "$out/stereo-24.flac"
sox "$work/mono.wav" -r 44100 "$out/mono.ogg"
sox "$work/stereo.wav" -r 44100 "$out/stereo.ogg"
lame --quiet -b 32 --resample 22.05 "$work/mono.wav" "$out/mono-mpeg2.mp3"
sox "$work/stereo.wav" -r 44100 "$work/stereo44.wav"
lame --quiet -V 6 "$work/stereo44.wav" "$out/stereo-vbr.mp3"

# Damaged shapes: the first part only, and a few bytes changed in the middle.
for seed in mono-16.wav stereo-16.aiff mono-16.flac stereo.ogg stereo-vbr.mp3; do
    size=$(stat -c %s "$out/$seed")
    head -c $((size * 2 / 3)) "$out/$seed" > "$out/cut-$seed"
    cp "$out/$seed" "$out/changed-$seed"
    printf '\x5a\xa5\x00\xff' | dd of="$out/changed-$seed" bs=1 seek=$((size / 2)) conv=notrunc status=none
done
ls -l "$out"
