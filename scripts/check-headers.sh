#!/usr/bin/env bash
# Compiles every header of source/, framework/, automix/ and tools/ on its own, each in a
# translation unit that includes nothing else, so that no header leans on what its includer
# happened to include first.
#
# Usage: scripts/check-headers.sh BUILD_FOLDER   (configured with Ninja; the compile lines of
# QM Automix's processor and of the renderer supply the flags: between them they see every folder
# and JUCE)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The compile line of one of our own files, without its dependency file, object and source.
flags_of() { # flags_of LIBRARY SOURCE
    local command
    command="$(ninja -C "$build" -t commands "$1" | grep -m1 "$2")"
    sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+//; s/ -c [^ ]+$//' <<< "$command"
}
plugin_flags="$(flags_of automix/libqm-automix-code.a AutomixProcessor.cpp)"
tools_flags="$(flags_of tools/libvelmar-render-code.a render/AudioFiles.cpp)"

failed=0
while read -r header; do
    relative="${header#"$here"/}"
    include="${relative#*/}" # source/engine/Engine.h is included as engine/Engine.h,
    [[ "$relative" == automix/* ]] && include=$relative # automix/engine/Exchange.h as itself
    flags=$plugin_flags
    [[ "$relative" == tools/* ]] && flags=$tools_flags
    unit="$work/$(tr '/' '_' <<< "$relative").cpp"
    printf '#include "%s"\n' "$include" > "$unit"
    if ! (cd "$build" && eval "$flags -fsyntax-only $unit") > "$unit.log" 2>&1; then
        echo "does not compile on its own: $relative"
        sed 's/^/    /' "$unit.log" | head -20
        failed=1
    fi
done < <(find "$here/source" "$here/framework" "$here/automix" "$here/tools" -name '*.h' | sort)
exit "$failed"
