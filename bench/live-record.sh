#!/bin/sh
# The live recording on the real clock, as a user records: quib-record at one size for every
# filter and mode of the grid, each movie counted with ffprobe against its length at 30 frames a
# second, the peak memory from /usr/bin/time; then one movie twice as long, to show that memory
# does not grow with the movie's length. Run by hand (it takes minutes); nothing is kept.
#
#   bench/live-record.sh [BUILD_DIR] [SECONDS] [SIZE] [FILTERS] [MODES]
#
# Defaults: the build folder ./build, 5 seconds, 1280x720, filters 0-8, modes -1 0 2 6. One
# table row per movie:
#   filter mode seconds expected movie dropped camera writer peak_mb
# seconds: the movie's video length; expected: seconds x 30; movie: the frames in it (ffprobe's
# packet count); dropped: expected - movie; camera: frames the camera dropped because the frame
# road was still busy with the one before (the drawing side); writer: frames the writer dropped
# because they had waited more than half a second for it; peak_mb: the recorder's peak resident
# memory.
set -eu

build=${1:-build}
seconds=${2:-5}
size=${3:-1280x720}
filters=${4:-"0 1 2 3 4 5 6 7 8"}
modes=${5:-"-1 0 2 6"}
recorder="$build/quib-record"
[ -x "$recorder" ] || { echo "live-record: no $recorder" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "live-record: no ffprobe on PATH" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "live-record: no /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d /tmp/live-record-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# One recording; prints its row.
record() {
  filter=$1 mode=$2 length=$3
  home="$work/home"
  rm -rf "$home"
  if ! /usr/bin/time -v -o "$work/time" "$recorder" --home "$home" --seconds "$length" --size "$size" \
    --filter "$filter" --mode "$mode" >"$work/out" 2>"$work/err"; then
    echo "live-record: filter $filter mode $mode failed:" >&2
    cat "$work/err" >&2
    return 1
  fi
  movie=$(sed -n 's/^movie: //p' "$work/out")
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$movie")
  duration=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of default=nw=1:nk=1 "$movie")
  camera=$(sed -n 's/^dropped: \([0-9]*\) by the camera.*/\1/p' "$work/out")
  writer=$(sed -n 's/^dropped: .*, \([0-9]*\) by the writer.*/\1/p' "$work/out")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  awk -v f="$filter" -v m="$mode" -v d="$duration" -v n="$frames" -v w="${writer:-?}" -v c="${camera:-?}" \
    -v p="$peak" 'BEGIN {
      e = int(d * 30 + 0.5)
      printf "%6s %4s %7.2f %8d %5d %7d %6s %6s %7.0f\n", f, m, d, e, n, e - n, c, w, p / 1024
    }'
}

echo "size $size, $seconds s a movie, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%6s %4s %7s %8s %5s %7s %6s %6s %7s\n" filter mode seconds expected movie dropped camera writer peak_mb
for filter in $filters; do
  for mode in $modes; do
    record "$filter" "$mode" "$seconds"
  done
done
echo "twice as long:"
record 6 2 $((seconds * 2))
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
