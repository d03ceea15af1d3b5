#!/usr/bin/env bash
# Outside validators on the built plug-ins: Tracktion's pluginval at strictness 10 on each plug-in
# as VST3 and as LV2 (an LV2 by its URI), and Steinberg's VST3 validator, default and extensive
# (-e), on each VST3. Prints each run's result line and time; logs stay in BUILD/validate/.
# Usage: scripts/validate.sh --check | BUILD, with PLUGINVAL and VST3_VALIDATOR naming the two
# programs (the Makefile points them at ../shared/validators beside the clone). --check only says
# whether both are there. Needs xvfb-run.
set -uo pipefail

missing=0
for name in PLUGINVAL VST3_VALIDATOR; do
    path=${!name:-}
    if [ -z "$path" ] || [ ! -x "$path" ]; then
        echo "validate: no $name at '${path:-(unset)}'"
        missing=1
    fi
done
if [ $missing = 1 ]; then
    echo "validate: make looks for them in ../shared/validators beside the clone; point elsewhere with"
    echo "  make validate PLUGINVAL=/path/to/pluginval VST3_VALIDATOR=/path/to/vst3-validator"
    exit 1
fi
[ "${1:-}" = --check ] && exit 0

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
velmar=$build/Velmar_artefacts/Release
automix=$build/automix/QMAutomix_artefacts/Release
work=$build/validate
started=$SECONDS
failed=0

# A private HOME and TMPDIR: the plug-ins' channel table and window settings, and pluginval's
# own, stay out of the user's. JUCE 7's LV2 hosting, which pluginval uses, finds an LV2 by its URI
# only in ~/.lv2 and the system folders and ignores LV2_PATH, so the bundles are linked there
# (and put on LV2_PATH too, for lilv's tools).
rm -rf "$work"
mkdir -p "$work/home/.lv2" "$work/tmp"
ln -s "$velmar/LV2/QM Velmar.lv2" "$work/home/.lv2/Velmar.lv2"
ln -s "$velmar/LV2/QM Velmar Mono.lv2" "$work/home/.lv2/VelmarMono.lv2"
ln -s "$automix/LV2/QM Automix.lv2" "$work/home/.lv2/QMAutomix.lv2"

report() { # report NAME STATUS SECONDS RESULT-LINE LOG
    local verdict=PASS
    if [ "$2" != 0 ]; then verdict=FAIL; failed=$((failed + 1)); fi
    printf '%s %-34s %4d s  %s\n' $verdict "$1" "$3" "$4"
    [ $verdict = PASS ] || grep -E '!!!|ERROR|FAILED' "$5" | head -n 20 | sed 's/^/    /'
}

# An LV2 bundle's plug-in URI, as its manifest names it first.
uri_of() { sed -n 's/^<\(.*\)>$/\1/p' "$1/manifest.ttl" | head -n 1; }

pluginval() { # pluginval NAME PATH-OR-URI
    local log="$work/pluginval $1.log" at=$SECONDS status
    HOME=$work/home TMPDIR=$work/tmp LV2_PATH=$work/home/.lv2 \
        xvfb-run -a -s "-screen 0 1280x1024x24" "$PLUGINVAL" --strictness-level 10 --validate "$2" \
        </dev/null >"$log" 2>&1
    status=$?
    # pluginval ends with SUCCESS or FAILURE; the seed replays a run (--random-seed).
    report "pluginval 10 $1" $status $((SECONDS - at)) \
        "$(tail -n 5 "$log" | grep -E '^(SUCCESS|FAILURE)$' | tail -n 1) ($(grep -m 1 '^Random seed' "$log"))" "$log"
}

vst3_validator() { # vst3_validator NAME BUNDLE [-e]
    local label="vst3-validator${3:+ $3} $1" log at=$SECONDS status
    log="$work/$label.log"
    HOME=$work/home TMPDIR=$work/tmp "$VST3_VALIDATOR" ${3:-} "$2" </dev/null >"$log" 2>&1
    status=$?
    report "$label" $status $((SECONDS - at)) "$(grep -m 1 '^Result:' "$log" || echo 'no result line')" "$log"
}

for bundle in "$velmar/VST3/QM Velmar.vst3" "$automix/VST3/QM Automix.vst3"; do
    name=$(basename "$bundle" .vst3)
    vst3_validator "$name" "$bundle"
    vst3_validator "$name" "$bundle" -e
done
pluginval "QM Velmar VST3" "$velmar/VST3/QM Velmar.vst3"
pluginval "QM Velmar LV2" "$(uri_of "$velmar/LV2/QM Velmar.lv2")"
pluginval "QM Velmar Mono LV2" "$(uri_of "$velmar/LV2/QM Velmar Mono.lv2")"
pluginval "QM Automix VST3" "$automix/VST3/QM Automix.vst3"
pluginval "QM Automix LV2" "$(uri_of "$automix/LV2/QM Automix.lv2")"

echo "validate took $((SECONDS - started)) s; logs in $work"
[ $failed -eq 0 ] || { echo "$failed validator runs failed"; exit 1; }
