#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer above its own.
#   check_layers.sh SOURCE_DIR    check the tree
#   check_layers.sh --self-test   check that a planted upward include is caught
# Each layer may include its own headers and those of the layers below it; the Qt modules a
# layer may use are enforced by what its library links.
set -u

# layer folder | header prefixes it may include
RULES=(
    "data/storage|data/storage/"
    "data|data/"
    "ui|data/ ui/ resources/"
    "tools|data/ tools/"
    "app|data/ ui/ app/ resources/"
)

# Prints the violations under $1 and returns non-zero when there are any.
check_tree() {
    local root=$1 failed=0 rule folder allowed file line header ok prefix
    for rule in "${RULES[@]}"; do
        folder=${rule%%|*}
        allowed=${rule#*|}
        [ -d "$root/$folder" ] || continue
        # A folder's rule covers its own files, not those of a lower layer nested in it.
        while IFS= read -r file; do
            case "$folder" in
            data) case "$file" in "$root"/data/storage/*) continue ;; esac ;;
            esac
            while IFS= read -r line; do
                header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
                case "$header" in */*) ;; *) continue ;; esac  # same-folder includes
                ok=0
                for prefix in $allowed; do
                    case "$header" in "$prefix"*) ok=1 ;; esac
                done
                if [ $ok -eq 0 ]; then
                    echo "${file#"$root"/}: includes \"$header\", above the layer $folder"
                    failed=1
                fi
            done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
        done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
    done
    return $failed
}

if [ "${1:-}" = "--self-test" ]; then
    tmp=$(mktemp -d) || exit 2
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/data/storage" "$tmp/ui"
    printf '#include "data/storage/engine.h"\n' > "$tmp/data/table.cpp"
    printf '#include "data/table.h"\n#include "ui/db_grid.h"\n' > "$tmp/ui/form1.cpp"
    check_tree "$tmp" >/dev/null || { echo "self-test: a clean tree was reported"; exit 1; }
    printf '#include "data/table.h"\n' > "$tmp/data/storage/open_table.cpp"
    out=$(check_tree "$tmp") && { echo "self-test: an upward include was not reported"; exit 1; }
    grep -q 'data/storage/open_table.cpp: includes "data/table.h"' <<<"$out" || {
        echo "self-test: wrong report: $out"; exit 1; }
    echo "self-test: upward include reported"
    exit 0
fi

root=${1:?usage: check_layers.sh SOURCE_DIR | --self-test}
check_tree "$root" || exit 1
echo "no upward includes"
