#!/usr/bin/env bash
# velkaro-table against the sqlite3 shell on the same goods rows, interleaved:
#   import  a CSV of ROWS rows into a new, empty table  vs  sqlite3 ".import --csv"
#   export  the table as CSV, in key order              vs  sqlite3 -csv -header "SELECT ... ORDER BY"
#   list    the table as the window shows it            vs  sqlite3 "SELECT ... ORDER BY" (list mode)
#   recover every readable record into a new table     vs  sqlite3 "VACUUM INTO"
# and recover against velkaro-table's own import of the same rows (its target: within 2x).
# Each repetition runs every pair once, the order of the two sides alternating from one
# repetition to the next; the medians and their ratios (velkaro-table / sqlite3) are printed
# as a Markdown table. Output goes to files in the same folder, never to the terminal.
#
# velkaro-table import adds all rows in one engine transaction (one journal, its flush and its
# folder's, one flush of the table file); sqlite3's .import runs in one transaction, at
# SQLite's default synchronous=FULL with its rollback journal.
#
# Usage: bench/compare_tools.sh [--quick] [--reps N] [--import-reps N] [--rows N] [--build DIR] [--folder DIR]
#   --quick        two repetitions of each
#   --reps         repetitions of each (default 5)
#   --import-reps  repetitions of the import (default: as many as of the others)
#   --rows    rows of the table, at most 65535, the keys the goods table's Sifra holds (default 65535)
#   --build   build folder holding tools/velkaro-table (default build-rel)
#   --folder  where the files go (default $TMPDIR or /tmp); use a real disk
set -euo pipefail
cd "$(dirname "$0")/.."

reps=5
import_reps=
rows=65535
build=build-rel
parent=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) reps=2 ;;
    --reps) reps=$2; shift ;;
    --import-reps) import_reps=$2; shift ;;
    --rows) rows=$2; shift ;;
    --build) build=$2; shift ;;
    --folder) parent=$2; shift ;;
    *) echo "compare_tools.sh: unknown option '$1'" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$import_reps" ] || import_reps=$reps
[ "$import_reps" -le "$reps" ] || reps=$import_reps
if [ "$rows" -lt 1 ] || [ "$rows" -gt 65535 ]; then
    echo "compare_tools.sh: --rows must be from 1 to 65535" >&2
    exit 2
fi

tool=$PWD/$build/tools/velkaro-table
if [ ! -x "$tool" ]; then
    echo "compare_tools.sh: no $tool; build it with" >&2
    echo "  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build -j4 --target velkaro-table" >&2
    exit 1
fi
if ! command -v sqlite3 >/dev/null; then
    echo "compare_tools.sh: the sqlite3 shell is missing (apt-get install sqlite3)" >&2
    exit 1
fi

work=$(mktemp -d "$parent/velkaro-tools-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The goods rows, keys from -32767 up.
awk -v rows="$rows" 'BEGIN {
    print "Sifra,Naziv,Jed_mere,Kolicina,Cena"
    for (i = 0; i < rows; i++) {
        key = i - 32767
        printf "%d,Artikal broj %d,kom,%.1f,%.3f\n", key, key, (i % 97) + 0.5, i * 0.125
    }
}' > rows.csv
schema="CREATE TABLE goods(Sifra INTEGER PRIMARY KEY, Naziv TEXT, Jed_mere TEXT, Kolicina REAL, Cena REAL)"
select="SELECT Sifra, Naziv, Jed_mere, Kolicina, Cena FROM goods ORDER BY Sifra"

now() { date +%s%N; }
# time_of COMMAND...: runs it, prints its wall time in nanoseconds (what it prints goes to a log).
time_of() {
    local start end
    start=$(now)
    "$@" >> commands.log
    end=$(now)
    echo $((end - start))
}

velkaro_import() { rm -f goods.db goods.px; "$tool" create goods.db > /dev/null; time_of "$tool" import goods.db rows.csv; }
sqlite_import() { rm -f goods.sqlite; sqlite3 goods.sqlite "$schema"; time_of sqlite3 goods.sqlite ".import --csv --skip 1 rows.csv goods"; }
velkaro_export() { time_of sh -c '"$0" export goods.db > velkaro-export.csv' "$tool"; }
sqlite_export() { time_of sh -c 'sqlite3 -csv -header goods.sqlite "$0" > sqlite-export.csv' "$select"; }
velkaro_list() { time_of sh -c '"$0" list goods.db > velkaro-list.txt' "$tool"; }
sqlite_list() { time_of sh -c 'sqlite3 goods.sqlite "$0" > sqlite-list.txt' "$select"; }
velkaro_recover() { rm -f recovered.db recovered.px; time_of "$tool" recover goods.db recovered.db; }
sqlite_recover() { rm -f recovered.sqlite; time_of sqlite3 goods.sqlite "VACUUM INTO 'recovered.sqlite'"; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
for ((rep = 0; rep < reps; rep++)); do
    echo "repetition $((rep + 1)) of $reps" >&2
    works="export list"
    [ "$rep" -ge "$import_reps" ] || works="import $works recover"
    for work_name in $works; do
        if [ $((rep % 2)) -eq 0 ]; then sides="velkaro sqlite"; else sides="sqlite velkaro"; fi
        for side in $sides; do
            times[$side-$work_name]+="$("${side}_${work_name}") "
        done
    done
    # Both sides hold and print every row (and the header line of the CSV).
    for file in velkaro-export.csv sqlite-export.csv; do
        [ "$(wc -l < "$file")" -eq $((rows + 1)) ] || { echo "compare_tools.sh: $file has the wrong number of lines" >&2; exit 1; }
    done
    [ "$(wc -l < sqlite-list.txt)" -eq "$rows" ] || { echo "compare_tools.sh: the sqlite3 listing is short" >&2; exit 1; }
    [ "$(wc -l < velkaro-list.txt)" -ge "$rows" ] || { echo "compare_tools.sh: the velkaro-table listing is short" >&2; exit 1; }
    if [ "$rep" -lt "$import_reps" ]; then
        "$tool" export recovered.db > velkaro-recovered.csv
        cmp -s velkaro-recovered.csv velkaro-export.csv || { echo "compare_tools.sh: the recovered table differs" >&2; exit 1; }
    fi
done

duration() { awk -v ns="$1" 'BEGIN { if (ns < 1e10) printf "%.1f ms", ns / 1e6; else printf "%.1f s", ns / 1e9 }'; }
echo "# velkaro-table against sqlite3 $(sqlite3 --version | cut -d' ' -f1), $rows rows, interleaved"
echo
echo "Medians of $reps runs per side ($import_reps for the import and the recover)."
echo
echo "| command | velkaro-table | sqlite3 | velkaro-table / sqlite3 |"
echo "|---|--:|--:|--:|"
for work_name in import export list recover; do
    v=$(tr ' ' '\n' <<< "${times[velkaro-$work_name]}" | grep . | median)
    s=$(tr ' ' '\n' <<< "${times[sqlite-$work_name]}" | grep . | median)
    case $work_name in
    import) label="import of a $rows-row CSV (sqlite3: .import --csv, one transaction)" ;;
    export) label="export as CSV (sqlite3 -csv -header, ORDER BY)" ;;
    list) label="list (sqlite3 list mode, ORDER BY)" ;;
    recover) label="recover into a new table (sqlite3: VACUUM INTO)" ;;
    esac
    echo "| $label | $(duration "$v") | $(duration "$s") | $(awk -v a="$v" -v b="$s" 'BEGIN { printf "%.2fx", a / b }') |"
done
echo
v_recover=$(tr ' ' '\n' <<< "${times[velkaro-recover]}" | grep . | median)
v_import=$(tr ' ' '\n' <<< "${times[velkaro-import]}" | grep . | median)
echo "velkaro-table recover / velkaro-table import of the same rows: $(awk -v a="$v_recover" -v b="$v_import" 'BEGIN { printf "%.2fx", a / b }') (target: within 2x)."
echo
echo "velkaro-table import: one transaction, durable at its end (journal, folder and table file flushed)."
