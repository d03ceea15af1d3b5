#!/usr/bin/env bash
# Velmar in a real DAW: headless Ardour 7 renders speech through the VST3 and the LV2 on a mono
# and a stereo track and through the mono LV2 on a mono track, saves and reopens; then plays a
# desk of three microphone tracks, each with QM Automix (once as a VST3, once as an LV2), into a
# bus with Velmar; then a fresh desk session recalls the talkers from the voice library through
# Velmar's VST3 and LV2; then the Standalone opens its window under Xvfb.
# Usage: tests/daw/run.sh [build folder], with the VST3, both LV2s, the Standalone, QM Automix's
# VST3 and LV2 and velmar-render built there. Needs ardour, sox, xvfb, x11-utils and imagemagick.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bundles=$build/Velmar_artefacts/Release
automix_bundles=$build/automix/QMAutomix_artefacts/Release
work=$build/test-daw # kept after the run: each case's Ardour logs and session
started=$SECONDS
passed=0
failed=0

# The parameter set in Ardour and looked for after the reopen: its name, its id in the saved
# state, its value in the plug-in's units and normalised (Amount is linear over 0-100 %).
param_name=Amount
param_id=amount
param_value=80
param_normalised=0.8
min_voice_frames=20 # the plug-in saves only voices it heard for about a second or more
max_pitch_error=0.2 # octaves (about 15 %) between the voice learned in Ardour and offline

check() { # check CASE WHAT DETAIL true|false
    local verdict=FAIL
    if [ "$4" = true ]; then verdict=PASS; passed=$((passed + 1)); else failed=$((failed + 1)); fi
    printf '%s %-12s %s: %s\n' $verdict "$1" "$2" "$3"
}

rms() { sox "$@" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }

# The rest of the first line of a log that starts with KEY and a space.
field() { sed -n "s/^$1 //p" "$2" 2>/dev/null | head -n 1; }

# One attribute of the first ELEMENT in an XML text on stdin.
attribute() { grep -o "<$1 [^>]*" | head -n 1 | grep -o " $2=\"[^\"]*\"" | cut -d'"' -f2; }

same_number() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && (a - b) ^ 2 < 1e-9) }'; }

# Runs one step of velmar.lua in a fresh Ardour; its output goes to <case>/<step>.log. Counts
# steps_run, sets crashed=1 when Ardour died, hung or reported a crash, fails when the step did
# not finish.
ardour_step() {
    local step=$1 log=$case_dir/$1.log status
    HOME=$case_dir/home TMPDIR=$case_dir/tmp LV2_PATH=$case_dir/home/.lv2 XDG_DATA_HOME=$case_dir/home/.local/share \
        timeout 120 ardour7-lua "$here/velmar.lua" "$@" </dev/null >"$log" 2>&1
    status=$?
    steps_run=$((steps_run + 1))
    if [ $status -ne 0 ] || grep -qiE 'segmentation|crash' "$log"; then
        crashed=1
        echo "  Ardour step '$step' exited with status $status"
    fi
    if ! grep -q "^step $step done$" "$log"; then
        echo "  Ardour step '$step' did not finish ($log):"
        tail -n 4 "$log" | sed 's/^/    /'
        return 1
    fi
}

run_case() { # run_case NAME vst3|lv2|mono-lv2 CHANNELS
    local name=$1 format=$2 channels=$3 expected_plugin
    case_dir=$work/$name
    crashed=0
    steps_run=0
    # What Ardour calls the reopened insert, and its format.
    case $format in
        vst3) expected_plugin="QM Velmar vst3" ;;
        lv2) expected_plugin="QM Velmar lv2" ;;
        mono-lv2) expected_plugin="QM Velmar Mono lv2" ;;
    esac
    mkdir -p "$case_dir/home/.vst3" "$case_dir/home/.lv2" "$case_dir/tmp"
    ln -s "$bundles/VST3/QM Velmar.vst3" "$case_dir/home/.vst3/"
    ln -s "$bundles/LV2/QM Velmar.lv2" "$case_dir/home/.lv2/Velmar.lv2"
    ln -s "$bundles/LV2/QM Velmar Mono.lv2" "$case_dir/home/.lv2/VelmarMono.lv2"
    # Headless Ardour finds VST3 plug-ins only in the cache its scanner writes.
    HOME=$case_dir/home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner \
        -f "$case_dir/home/.vst3/QM Velmar.vst3" </dev/null >"$case_dir/scan.log" 2>&1

    local session=$case_dir/velmar sources=() outputs=()
    if ardour_step create "$session" "$channels" "$(soxi -s "$work/speech.wav")"; then
        # The silent region's files become the speech; a second channel carries it at half the
        # level, so that a swap or a lost channel shows.
        mapfile -t sources < <(sed -n 's/^source //p' "$case_dir/create.log")
        cp "$work/speech.wav" "${sources[0]}"
        [ "$channels" = 2 ] && sox -q "$work/speech.wav" "${sources[1]}" vol 0.5
        ardour_step render "$session" "$format" "$param_name" "$param_value" "$param_normalised" &&
            ardour_step reopen "$session" "$format" "$param_name"
        mapfile -t outputs < <(sed -n 's/^output //p' "$case_dir/render.log")
    fi

    # (a) Every channel came out neither silent nor unchanged, at its own level.
    local channel ok=true detail=""
    for ((channel = 0; channel < channels; channel++)); do
        local input=${sources[$channel]:-/missing} output=${outputs[$channel]:-/missing}
        if [ ! -f "$input" ] || [ ! -f "$output" ]; then
            ok=false
            detail+="channel $((channel + 1)): no render; "
            continue
        fi
        local in_rms out_rms change_rms
        in_rms=$(rms "$input")
        out_rms=$(rms "$output")
        change_rms=$(rms -m -v 1 "$input" -v -1 "$output")
        detail+=$(awk -v i="$in_rms" -v o="$out_rms" -v c="$change_rms" -v n=$((channel + 1)) \
            'BEGIN { printf "channel %d: out/in RMS %.2f, change %.1f dB; ", n, o / i, 20 * log(c / i + 1e-9) / log(10) }')
        awk -v i="$in_rms" -v o="$out_rms" -v c="$change_rms" 'BEGIN { exit !(o > 0.25 * i && o < 4 * i && c > 0.01 * i) }' ||
            ok=false
    done
    check "$name" "(a) render: EQ acted" "${detail%; }" $ok

    # (b) After the reopen the plug-in is there, with the parameter as it was set.
    local render_state reopen_state plugin unknown saved_value ardour_value=$param_normalised
    render_state=$(field state "$case_dir/render.log")
    reopen_state=$(field state "$case_dir/reopen.log")
    plugin=$(field plugin "$case_dir/reopen.log")
    unknown=$(field unknown "$case_dir/reopen.log")
    saved_value=$(attribute "PARAM id=\"$param_id\"" value <<<"$reopen_state")
    detail="plug-in: ${plugin:-none}, unknown processors: ${unknown:-?}, $param_name in its state: ${saved_value:-none}"
    if [ "$format" = vst3 ]; then # Ardour reads an LV2's parameters as 0; a VST3's must be right
        ardour_value=$(field "ardour $param_name" "$case_dir/reopen.log")
        detail+=", in Ardour: ${ardour_value:-none}"
    fi
    ok=true
    { [ "$plugin" = "$expected_plugin" ] && [ "$unknown" = 0 ] &&
        same_number "$saved_value" $param_value && same_number "$ardour_value" $param_normalised; } || ok=false
    check "$name" "(b) reopen: plug-in and $param_name" "$detail" $ok

    # (c) The render taught the plug-in a voice, and the reopened plug-in hands that voice back
    # (its frame count may shrink on a restore; its pitch and spectrum may not change).
    local voice frames learned restored
    voice=$(attribute voice name <<<"$render_state")
    frames=$(attribute voice n <<<"$render_state")
    learned="$voice $(attribute voice f0 <<<"$render_state") $(attribute voice s <<<"$render_state")"
    restored="$(attribute voice name <<<"$reopen_state") $(attribute voice f0 <<<"$reopen_state") $(attribute voice s <<<"$reopen_state")"
    ok=true
    [ "${frames:-0}" -ge $min_voice_frames ] && [ "$learned" = "$restored" ] || ok=false
    detail="learned '${voice:-none}' over ${frames:-0} frames"
    if [ -n "$voice" ]; then
        [ "$learned" = "$restored" ] && detail+=", restored as saved" || detail+=", restored differently"
    fi
    check "$name" "(c) voice back after reopen" "$detail" $ok

    # (d) Ardour survived every step.
    check "$name" "(d) no crash" "$steps_run of 3 Ardour steps ran" \
        "$([ $crashed = 0 ] && echo true)"

    # (e) The voice is the speech's: its pitch is the one Velmar's own offline renderer learns
    # from the same speech, not one skewed by whatever the host hands a plug-in's unused input.
    # Ardour 7.3's bounce hands the stereo LV2 on a mono track, which has no layout to negotiate,
    # a frozen copy of an earlier block on the unconnected second input (silence in playback);
    # the plug-in cannot tell, so that case is reported and not counted. The mono LV2, made for
    # mono tracks, is counted.
    if [ "$name" = lv2-mono ]; then
        printf 'SKIP %-12s %s\n' "$name" "(e) voice is the speech's: the stereo LV2's unconnected second input holds stale audio in Ardour's bounce (mono tracks take the mono LV2, case mono-lv2)"
        return
    fi
    local pitch
    pitch=$(attribute voice f0 <<<"$render_state")
    detail=$(awk -v p="$pitch" -v r="$reference_pitch" \
        'BEGIN { printf "pitch %s, offline %.1f Hz", p == "" ? "none" : sprintf("%.1f Hz", 2 ^ p), 2 ^ r }')
    check "$name" "(e) voice is the speech's" "$detail" \
        "$(awk -v p="$pitch" -v r="$reference_pitch" -v e=$max_pitch_error 'BEGIN { if (p != "" && (p - r) ^ 2 < e * e) print "true" }')"
}

# Three mono microphone tracks named after their talkers, each with QM Automix (its name left
# empty), feed a bus with Velmar's VST3; the session plays in real time. Velmar must have learned
# one voice per talker: under the track's name where Automix's format passes it on (the VST3),
# else under the channel's "Mic n" (the LV2, which Ardour tells no track name).
desk_talkers=(Ana Ben Cy)
desk_mics=(ada ben cora)

# Makes a case folder with Velmar and QM Automix installed for a headless Ardour, creates a desk
# session of the three talkers' tracks (QM Automix, then Velmar, in the formats given as
# "AUTOMIX[/VELMAR]") and plays SECONDS of it. Leaves plugins, voices and frames for the checks.
play_desk() { # play_desk NAME FORMATS SECONDS
    local formats=$2 seconds=$3 bundle i source state
    case_dir=$work/$1
    crashed=0
    steps_run=0
    mkdir -p "$case_dir/home/.vst3" "$case_dir/home/.lv2" "$case_dir/tmp"
    ln -s "$bundles/VST3/QM Velmar.vst3" "$automix_bundles/VST3/QM Automix.vst3" "$case_dir/home/.vst3/"
    ln -s "$automix_bundles/LV2/QM Automix.lv2" "$case_dir/home/.lv2/QMAutomix.lv2"
    ln -s "$bundles/LV2/QM Velmar.lv2" "$case_dir/home/.lv2/Velmar.lv2"
    for bundle in "$case_dir"/home/.vst3/*.vst3; do
        HOME=$case_dir/home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner \
            -f "$bundle" </dev/null >>"$case_dir/scan.log" 2>&1
    done

    local session=$case_dir/session
    plugins=""
    if ardour_step desk-create "$session" "$formats" $((seconds * 48000)) "${desk_talkers[@]}"; then
        plugins=$(sed -n 's/^plugin //p' "$case_dir/desk-create.log" | paste -sd, -)
        for i in "${!desk_talkers[@]}"; do
            source=$(sed -n "s/^source ${desk_talkers[$i]} //p" "$case_dir/desk-create.log")
            sox "$root/resources/demo/mic-${desk_mics[$i]}.flac" -b 32 -e floating-point "$source" trim 0 $seconds
        done
        ardour_step desk-play "$session" $seconds
    fi
    state=$(field state "$case_dir/desk-play.log")
    mapfile -t voices < <(grep -o '<voice [^>]*' <<<"$state" | grep -o ' name="[^"]*"' | cut -d'"' -f2)
    mapfile -t frames < <(grep -o '<voice [^>]*' <<<"$state" | grep -o ' n="[^"]*"' | cut -d'"' -f2)
}

# " Ana (151 frames) Ben (123 frames)": the voices the last play_desk found.
voices_found() {
    local i text=""
    for i in "${!voices[@]}"; do text+=" ${voices[$i]} (${frames[$i]} frames)"; done
    echo "$text"
}

# Frames of a voice the last play_desk found, 0 when there is none.
frames_of() {
    local i
    i=$(printf '%s\n' "${voices[@]}" | grep -nx "$1" | cut -d: -f1)
    echo "${frames[$((${i:-0} - 1))]:-0}"
}

run_desk_case() { # run_desk_case vst3|lv2
    local format=$1 name=desk voices_expected=(Ana Ben Cy) voice ok=true detail
    if [ "$format" = lv2 ]; then
        name=desk-lv2
        voices_expected=("Mic 1" "Mic 2" "Mic 3")
    fi
    play_desk $name "$format" 30
    detail="plug-ins: ${plugins:-none}; voices:$(voices_found)"
    [ ${#voices[@]} -eq ${#voices_expected[@]} ] || ok=false
    for voice in "${voices_expected[@]}"; do
        [ "$(frames_of "$voice")" -ge $min_voice_frames ] || ok=false
    done
    if [ "$format" = lv2 ]; then
        check "$name" "(f) a voice per channel (Mic n)" "$detail" $ok
    else
        check "$name" "(f) a voice per track name" "$detail" $ok
    fi
    check "$name" "(d) no crash" "$steps_run of 2 Ardour steps ran" "$([ $crashed = 0 ] && echo true)"
}

# The voice library across sessions: the talkers are kept in the library of the case's user (by
# velmar-render --keep-voices, from the same microphones: the window's keep is tested on its
# own), then a fresh session plays only its first 3 s. Ana speaks first; in 3 s she can learn at
# most 70 frames at 48 kHz, so a voice of at least the restore length (93 frames at the default
# speed) is one that started from the kept voice in the first block.
run_library_case() { # run_library_case vst3|lv2   (Velmar's format; QM Automix is the VST3, which passes the track names)
    local velmar_format=$1 name=library-$1 library i mics=() restored=93
    case_dir=$work/$name
    library=$case_dir/home/.local/share/Quillmoor/voices
    mkdir -p "$case_dir/tmp"
    for i in "${!desk_talkers[@]}"; do
        mics+=(--mic "${desk_talkers[$i]}=$root/resources/demo/mic-${desk_mics[$i]}.flac")
    done
    TMPDIR=$case_dir/tmp "$build/tools/velmar-render" -q "${mics[@]}" --library "$library" --keep-voices \
        -o "$case_dir/kept.wav" >"$case_dir/keep.log" 2>&1
    local kept
    kept=$(ls "$library" 2>/dev/null | grep -c '^voice-.*\.xml$')
    play_desk $name vst3/$velmar_format 3
    check "$name" "(g) kept talker matched from the first words" \
        "$kept voices kept; after 3 s: plug-ins: ${plugins:-none}; voices:$(voices_found)" \
        "$([ "$kept" -eq 3 ] && [ "$(frames_of Ana)" -ge $restored ] && echo true)"
    check "$name" "(d) no crash" "$steps_run of 2 Ardour steps ran" "$([ $crashed = 0 ] && echo true)"
}

# Prints "WINDOW COLOURS ENDED STATUS" for a Standalone started without an audio device in the
# current display, shown for a second and then sent SIGTERM.
standalone_in_display() {
    local app="$bundles/Standalone/QM Velmar" dir=$work/standalone window="" colours=0 ended=false waited
    mkdir -p "$dir/home"
    HOME=$dir/home "$app" </dev/null >"$dir/app.log" 2>&1 &
    local pid=$!
    for ((waited = 0; waited < 100; waited++)); do
        window=$(xwininfo -root -tree 2>/dev/null | awk '/"QM Velmar"/ { print $1; exit }')
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -n "$window" ]; then
        sleep 1 # let the editor paint
        import -window root "$dir/screen.png" 2>/dev/null
        colours=$(convert "$dir/screen.png" -format %k info: 2>/dev/null || echo 0)
    fi
    kill -TERM $pid
    for ((waited = 0; waited < 50; waited++)); do
        kill -0 $pid 2>/dev/null || { ended=true; break; }
        sleep 0.1
    done
    $ended || kill -KILL $pid
    wait $pid
    echo "${window:-none} $colours $ended $?"
}

rm -rf "$work"
mkdir -p "$work"
# About 25 s of speech in 30 s: the four demo talkers in turn, enough for the plug-in to learn.
demo=$root/resources/demo
sox -m -v 1 "$demo/mic-ada.flac" -v 1 "$demo/mic-ben.flac" -v 1 "$demo/mic-cora.flac" -v 1 "$demo/mic-dev.flac" \
    -b 32 -e floating-point "$work/speech.wav" trim 0 30

# The voice Velmar learns from this speech offline, through its own code without a host.
mkdir -p "$work/tmp"
TMPDIR=$work/tmp "$build/tools/velmar-render" "$work/speech.wav" -o "$work/offline.wav" --block 8192 \
    --param $param_id=$param_value --state-out "$work/offline.state" -q
reference_pitch=$(grep -ao '<voice [^>]*' "$work/offline.state" | attribute voice f0)

run_case vst3-mono vst3 1
run_case vst3-stereo vst3 2
run_case lv2-mono lv2 1
run_case lv2-stereo lv2 2
run_case mono-lv2 mono-lv2 1
run_desk_case vst3
run_desk_case lv2
run_library_case vst3
run_library_case lv2

read -r window colours ended status < <(bundles=$bundles work=$work timeout 60 \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f standalone_in_display); standalone_in_display")
check standalone "window opens" "window ${window:-none}, ${colours:-0} colours on the screen" \
    "$([ "${window:-none}" != none ] && [ "${colours:-0}" -gt 100 ] && echo true)"
check standalone "SIGTERM ends it" "exit status ${status:-none}" \
    "$([ "${ended:-}" = true ] && { [ "$status" = 0 ] || [ "$status" = 143 ]; } && echo true)"

echo "test-daw took $((SECONDS - started)) s; Ardour's logs and the sessions are in $work"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
