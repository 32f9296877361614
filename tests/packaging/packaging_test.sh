#!/usr/bin/env bash
# Checks of what `cmake --install` installs beside the programs (packaging/CMakeLists.txt).
# Usage: packaging_test.sh CHECK SOURCE_DIR BUILD_DIR VELKARO_TABLE
#   launcher     velkaro-start starts the program in the right folder, or refuses
#   validators   desktop-file-validate and appstreamcli validate pass
#   mime         the goods table's type claims the file name Robe.db and nothing else
#   completion   the bash completion offers the tool's commands and each command's options
#   manuals      the manual pages format without a warning
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail

CHECK=$1 SOURCE=$2 BUILD=$3 TOOL=$4
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILED=0

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAILED: $*"; FAILED=1; }
expect_eq() { # expect_eq WHAT ACTUAL EXPECTED
    [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}
need() { # need COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (package $2)"
}

case $CHECK in
launcher)
    # The launcher beside a stand-in program that reports the folder it was started in.
    mkdir -p "$WORK/bin"
    cp "$SOURCE/packaging/velkaro-start" "$WORK/bin/"
    printf '#!/bin/sh\n[ $# -eq 0 ] || { echo "arguments: $*"; exit 1; }\npwd\n' > "$WORK/bin/velkaro"
    chmod +x "$WORK/bin/velkaro-start" "$WORK/bin/velkaro"
    start() { env -i PATH=/usr/bin:/bin "$@" "$WORK/bin/velkaro-start" "${ARGS[@]}"; }

    ARGS=()
    expect_eq "from the menu, XDG_DATA_HOME set" "$(start HOME="$WORK/home" XDG_DATA_HOME="$WORK/data")" "$WORK/data/velkaro"
    [ -d "$WORK/data/velkaro" ] || fail "the table folder was not made"
    expect_eq "from the menu, XDG_DATA_HOME unset" "$(start HOME="$WORK/home")" "$WORK/home/.local/share/velkaro"
    expect_eq "from the menu, XDG_DATA_HOME relative (ignored)" \
        "$(start HOME="$WORK/home" XDG_DATA_HOME=relative)" "$WORK/home/.local/share/velkaro"
    ARGS=("")
    expect_eq "an empty %f" "$(start HOME="$WORK/home")" "$WORK/home/.local/share/velkaro"

    # The table folder made a symbolic link to a folder elsewhere: the program starts there.
    mkdir -p "$WORK/shared lager" "$WORK/linked"
    ln -s "$WORK/shared lager" "$WORK/linked/velkaro"
    ARGS=()
    out=$(start HOME="$WORK/home" XDG_DATA_HOME="$WORK/linked")
    expect_eq "a linked table folder" "$(realpath "$out")" "$(realpath "$WORK/shared lager")"
    ARGS=("$WORK/shared lager")
    expect_eq "a folder" "$(start HOME="$WORK/home")" "$WORK/shared lager"
    ARGS=("$WORK/shared lager/Robe.db")
    expect_eq "a Robe.db from a file manager (absent: the program says so)" "$(start HOME="$WORK/home")" "$WORK/shared lager"
    : > "$WORK/shared lager/Robe.db"
    expect_eq "a Robe.db from a file manager" "$(start HOME="$WORK/home")" "$WORK/shared lager"
    ARGS=("Robe.db")
    expect_eq "a bare Robe.db" "$(cd "$WORK/shared lager" && start HOME="$WORK/home")" "$WORK/shared lager"

    for refused in "$WORK/shared lager/Other.db" "$WORK/nowhere/Robe.db"; do
        ARGS=("$refused")
        out=$(start HOME="$WORK/home" 2>"$WORK/err"); status=$?
        expect_eq "exit status for $refused" "$status" 2
        expect_eq "nothing started for $refused" "$out" ""
        grep -q "^velkaro-start: " "$WORK/err" || fail "no message for $refused: $(cat "$WORK/err")"
    done
    ARGS=("$WORK/shared lager/Robe.db" "$WORK/shared lager/Robe.db")
    start HOME="$WORK/home" >/dev/null 2>&1
    expect_eq "exit status for two files" "$?" 2
    ;;
validators)
    need desktop-file-validate desktop-file-utils
    need appstreamcli appstream
    desktop-file-validate "$SOURCE/packaging/org.velkaro.Velkaro.desktop" || fail "desktop-file-validate"
    metainfo="$BUILD/packaging/org.velkaro.Velkaro.metainfo.xml"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
    # The package's version is the one the tool prints.
    version=$("$TOOL" --version)
    grep -q "<release version=\"${version#velkaro-table }\"" "$metainfo" || fail "the AppStream release is not $version"
    [ -f "$SOURCE/docs/screenshot.png" ] || fail "docs/screenshot.png is missing"
    ;;
mime)
    need update-mime-database shared-mime-info
    mkdir -p "$WORK/mime/packages"
    cp "$SOURCE/packaging/velkaro-mime.xml" "$WORK/mime/packages/velkaro.xml"
    XDG_DATA_DIRS=$WORK update-mime-database "$WORK/mime" 2>"$WORK/err" || fail "update-mime-database: $(cat "$WORK/err")"
    [ ! -s "$WORK/err" ] || fail "update-mime-database warned: $(cat "$WORK/err")"
    # One pattern, the file name, letter case as written (the database also lists it once
    # without the flag, for older readers), and no signature that would claim other files.
    globs=$(grep -v '^#' "$WORK/mime/globs2" | sort -u)
    expect_eq "the type's globs" "$globs" "50:application/x-velkaro-goods-table:Robe.db
50:application/x-velkaro-goods-table:Robe.db:cs"
    ! grep -q "velkaro" "$WORK/mime/magic" 2>/dev/null || fail "the type claims files by their contents"
    grep -q "MimeType=application/x-velkaro-goods-table;" "$SOURCE/packaging/org.velkaro.Velkaro.desktop" \
        || fail "the desktop entry does not open the type"
    ;;
completion)
    [ -f /usr/share/bash-completion/bash_completion ] || skip "bash-completion is not installed"
    complete_line() { # complete_line WORD... : the completions of the last word
        bash -c '
            source /usr/share/bash-completion/bash_completion
            source "$1"; shift
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
            _velkaro_table
            printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$SOURCE/packaging/velkaro-table.bash-completion" "$TOOL" "$@"
    }
    commands=$("$TOOL" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' | sort)
    [ -n "$commands" ] || fail "no commands in the tool's help"
    expect_eq "commands" "$(complete_line "")" "$(printf '%s\nhelp\n' "$commands" | sort)"
    expect_eq "commands after help" "$(complete_line help "")" "$commands"
    expect_eq "a command's start" "$(complete_line re)" "recover"
    expect_eq "options before a command" "$(complete_line --)" "$(printf -- '--help\n--version')"
    expect_eq "create's options" "$(complete_line create Robe.db --)" "$(printf -- '--codepage\n--field\n--help\n--keys')"
    expect_eq "list's options" "$(complete_line list --)" \
        "$(printf -- '--bom\n--decimal\n--decimal-comma\n--encoding\n--help\n--raw\n--separator')"
    expect_eq "backup's options" "$(complete_line backup --)" "$(printf -- '--force\n--help')"
    expect_eq "an encoding is no file" "$(cd "$WORK" && : > Robe.db && complete_line export --encoding "")" ""
    expect_eq "an option's value is no file" "$(cd "$WORK" && : > Robe.db && complete_line create Robe.db --keys "")" ""
    expect_eq "files" "$(cd "$WORK" && : > Robe.db && complete_line list Ro)" "Robe.db"
    ;;
manuals)
    need groff groff-base
    for page in velkaro.1 velkaro-table.1; do
        file="$BUILD/packaging/$page"
        [ -s "$file" ] || { fail "$page was not made"; continue; }
        warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$file" 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
    # Every command of the tool has its entry in velkaro-table(1).
    for command in $("$TOOL" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p'); do
        # roff writes a command's minus signs as "\-".
        escaped=$(printf '%s' "$command" | sed 's/-/\\\\-/g')
        grep -q "^\.B $escaped\b" "$BUILD/packaging/velkaro-table.1" || fail "velkaro-table(1) lacks $command"
    done
    ;;
*)
    echo "unknown check $CHECK" >&2
    exit 2
    ;;
esac
[ $FAILED -eq 0 ] && echo "passed: $CHECK"
exit $FAILED
