#!/usr/bin/env bash
# Compiles every header of source/, framework/ and tools/ on its own, each in a translation unit
# that includes nothing else, so that no header leans on what its includer happened to include first.
#
# Usage: scripts/check-headers.sh BUILD_FOLDER   (configured with Ninja; velmar-tools-common's
# compile line supplies the flags, as it sees all three folders and JUCE)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The compile line of one of our own files, without its dependency file, object and source.
ninja -C "$build" -t commands tools/libvelmar-tools-common.a > "$work/commands"
command="$(grep -m1 'common/Process.cpp' "$work/commands")"
flags="$(sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+//; s/ -c [^ ]+$//' <<< "$command")"

failed=0
while read -r header; do
    relative="${header#"$here"/}"
    include="${relative#*/}" # source/engine/Voice.h is included as engine/Voice.h
    unit="$work/$(tr '/' '_' <<< "$relative").cpp"
    printf '#include "%s"\n' "$include" > "$unit"
    if ! (cd "$build" && eval "$flags -fsyntax-only $unit") > "$unit.log" 2>&1; then
        echo "does not compile on its own: $relative"
        sed 's/^/    /' "$unit.log" | head -20
        failed=1
    fi
done < <(find "$here/source" "$here/framework" "$here/tools" -name '*.h' | sort)
exit "$failed"
