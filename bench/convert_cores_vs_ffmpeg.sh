#!/usr/bin/env bash
# Whole conversions against the ffmpeg tool, at four sizes and on three core budgets, in
# one run:
#
#   576p25 MPEG-2 + AC-3, 60 s (a DVD program stream)   720p30 H.264 + AAC, 60 s
#   1080p25 H.264 + AAC, 20 s                            2160p30 H.264 + AAC, 20 s
#
# each converted on all cores, on 4 cores and on 2 cores (taskset -c 0-3, 0-1) by
# graph-convert (MPEG-4 Part 2 + MP3, compressor positions 1 and 2) and by the ffmpeg
# tool direct (same codecs and settings, at the bit rate our compressor chooses); on all
# cores also by the ffmpeg tool with the RGB24 round trip our graph makes (decode ->
# BGR24 -> yuv420p) and through the window (tesvano-drive). The runs alternate (each
# repetition goes through every program in a rotated order) and the medians are
# compared: wall time, CPU time (user + system), peak memory (resident set) and PSNR
# against the source, frames paired by index (of the all-core runs, and of ours on each
# budget: the MPEG-4 encoder cuts a frame into as many slices as it has threads, and
# slices cost quality). Then, at 720p (DV at 576p, its only size), the processor time
# per frame of every video compressor of the catalogue against the ffmpeg tool running
# the same encoder with the same settings, without sound on either side.
#
#   bench/convert_cores_vs_ffmpeg.sh [quick] [BUILD_DIR]
#
# quick: one repetition instead of RUNS (default 3; the compressor table TABLE_RUNS,
# default 1); about 12 minutes on the shared 15-core machine at load 4 to 19, quick
# about 5. SIZES="720 1080" measures some sizes only (of 576 720 1080 2160); CORES="all 4"
# some budgets only (of all 4 2); COMPRESSORS="1 10" some table rows only, COMPRESSORS=
# none. Sources and outputs go to a
# temp folder (KEEP=1 keeps it and prints its name). Not part of the test run: the
# machine's load shows in every figure, so the load average is printed before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-3}
if [ "${1:-}" = quick ]; then runs=1; shift; fi
# Processor time per frame varies far less than wall time, and Cinepak alone takes
# minutes: the compressor table runs once unless TABLE_RUNS asks for more.
table_runs=${TABLE_RUNS:-1}
build=${1:-$here/../build}
convert=$build/graph-convert
drive=$build/tesvano-drive
for tool in "$convert" "$drive"; do
  [ -x "$tool" ] || { echo "no $tool: build first (scripts/build.sh)" >&2; exit 2; }
done
for tool in ffmpeg ffprobe taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
sizes=${SIZES:-576 720 1080 2160}
cores=${CORES:-all 4 2}
compressors=${COMPRESSORS-0 1 2 3 4 5 6 7 8 9 10}
ncpu=$(nproc)

work=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
export TESVANO_WINDIR=$work/windows
export QT_QPA_PLATFORM=offscreen
# Our programs' logs go to the work folder, not the user's state folder.
export XDG_STATE_HOME=$work/state

# The same codecs and settings as compressor positions 1 (MPEG-4 Part 2, XVID tag) and 2
# (MP3 at a constant 128 kbit/s); keep in step with docs/compressors.md.
AUDIO_ARGS=(-c:a libmp3lame -b:a 128k)

# shellcheck source=probes.sh
source "$(dirname "$0")/probes.sh"

video_frames() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$1" | head -n 1
}

# Appends "wall_s cpu_s peak_kib conversion_s" of one run of a command to the file named
# first; the last is the time our programs report for the conversion itself (graph-convert
# from building the graph to its end, tesvano-drive the start button's handler), 0 for
# the ffmpeg tool.
measure() {
  local into=$1 log=$work/time.log secs; shift
  if ! /usr/bin/time -f '%e %U %S %M' -o "$log" "$@" >"$work/run.out" 2>&1; then
    echo "failed: $*" >&2; cat "$work/run.out" "$log" >&2; exit 1
  fi
  secs=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$work/run.out" | tail -n 1)
  awk -v s="${secs:-0}" '{printf "%s %.2f %s %s\n", $1, $2 + $3, $4, s}' "${log}" >>"$into"
}

# Median of column N of a file.
median() {
  awk -v c="$1" '{print $c}' "$2" | sort -g |
    awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# The sources, made by the ffmpeg tool from its test pattern and a tone.
make_source() {  # size -> path
  local out
  case $1 in
    576)
      out=$work/source-576.mpg
      ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=720x576:rate=25:duration=60 \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
        -ac 2 -target pal-dvd -shortest "$out" ;;
    720|1080|2160)
      local geometry rate seconds
      case $1 in
        720) geometry=1280x720 rate=30 seconds=60 ;;
        1080) geometry=1920x1080 rate=25 seconds=20 ;;
        2160) geometry=3840x2160 rate=30 seconds=20 ;;
      esac
      out=$work/source-$1.mp4
      ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=$geometry:rate=$rate:duration=$seconds \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=$seconds \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k \
        -shortest "$out" ;;
    *) echo "unknown size $1 (576 720 1080 2160)" >&2; exit 2 ;;
  esac
  echo "$out"
}

pin() {  # budget -> the command prefix that holds a run to it
  case $1 in
    all) echo "" ;;
    *) echo "taskset -c 0-$(($1 - 1))" ;;
  esac
}

echo "machine: $ncpu cores; load average before: $(load); $runs repetition(s), medians"
echo

summary=$work/summary.txt
: >"$summary"
for size in $sizes; do
  src=$(make_source "$size")
  rate=$(bit_rate "$src")
  video_args=(-c:v mpeg4 -vtag XVID -b:v "$rate" -g 250 -bf 0)
  for budget in $cores; do
    read -r -a prefix <<<"$(pin "$budget")"
    progs=(ours direct)
    [ "$budget" = all ] && progs+=(round_trip window)
    for p in "${progs[@]}"; do : >"$work/$size-$budget-$p.t"; done
    for rep in $(seq "$runs"); do
      # Rotate the order so no program always runs first or last.
      n=${#progs[@]}
      for i in $(seq 0 $((n - 1))); do
        p=${progs[$(((i + rep) % n))]}
        into=$work/$size-$budget-$p.t
        case $p in
          ours) measure "$into" ${prefix[@]+"${prefix[@]}"} "$convert" --source "$src" \
                  --output "$work/ours-$size-$budget.avi" --video 1 --audio 2 ;;
          window) measure "$into" "$drive" --source "$src" --output "$work/window-$size-$budget.avi" \
                    --video 1 --audio 2 ;;
          direct) measure "$into" ${prefix[@]+"${prefix[@]}"} ffmpeg -hide_banner -loglevel error \
                    -nostdin -y -i "$src" "${video_args[@]}" "${AUDIO_ARGS[@]}" "$work/direct-$size-$budget.avi" ;;
          round_trip) measure "$into" ${prefix[@]+"${prefix[@]}"} ffmpeg -hide_banner -loglevel error \
                        -nostdin -y -i "$src" -vf format=bgr24,format=yuv420p "${video_args[@]}" \
                        "${AUDIO_ARGS[@]}" "$work/round_trip-$size-$budget.avi" ;;
        esac
      done
    done
    for p in "${progs[@]}"; do
      t=$work/$size-$budget-$p.t
      echo "$size $budget $p $(median 1 "$t") $(median 2 "$t") $(median 3 "$t") $(median 4 "$t")" >>"$summary"
    done
  done
  for f in "$work"/*-"$size"-*.avi; do
    name=$(basename "$f" .avi)
    echo "$size psnr ${name%%-*} ${name##*-} $(psnr "$f" "$src")" >>"$summary"
  done
  echo "$size bitrate - $rate" >>"$summary"
  # The sources of the compressor table are cut from these; the rest go.
  [ "$size" = 720 ] || [ "$size" = 576 ] || rm -f "$src"
  rm -f "$work"/*-"$size"-*.avi
done

get() { awk -v s="$1" -v b="$2" -v p="$3" -v c="$4" '$1 == s && $2 == b && $3 == p {print $c}' "$summary"; }
# PSNR of one program's output on one budget, "-" when it did not run there.
psnr_of() {
  local v; v=$(awk -v s="$1" -v p="$2" -v b="$3" '$1 == s && $2 == "psnr" && $3 == p && $4 == b {print $5}' "$summary")
  echo "${v:--}"
}
num() { case $1 in ''|-) echo - ;; *) printf "$2" "$1" ;; esac; }

echo "load average after the conversions: $(load)"
echo
printf '%-6s %-6s | %-33s | %-33s | %-19s\n' "" "" "wall s (ours direct round-trip)" \
  "CPU s (ours direct round-trip)" "peak MiB (ours direct)"
for size in $sizes; do
  for budget in $cores; do
    printf '%-6s %-6s |' "${size}p" "$budget"
    for col in 4 5; do
      printf ' %9s %9s %11s  |' "$(num "$(get "$size" "$budget" ours "$col")" %.2f)" \
        "$(num "$(get "$size" "$budget" direct "$col")" %.2f)" \
        "$(num "$(get "$size" "$budget" round_trip "$col")" %.2f)"
    done
    printf ' %8.0f %8.0f\n' "$(awk -v k="$(get "$size" "$budget" ours 6)" 'BEGIN {print k / 1024}')" \
      "$(awk -v k="$(get "$size" "$budget" direct 6)" 'BEGIN {print k / 1024}')"
  done
done
echo
echo "Ratios, ours against the ffmpeg tool direct (goals: wall <= 0.6 on all cores at 720p,"
echo "1080p and 2160p, <= 0.9 on 4 and on 2 cores; CPU <= 1.0; memory <= 1.0; PSNR at most"
echo "0.1 dB below direct; the window <= 1.02 x graph-convert; window: its conversion against
graph-convert's / the whole process's wall time, start-up and probe included):"
printf '%-6s %-6s %7s %7s %7s %9s %10s\n' "" "" "wall" "CPU" "memory" "wall/rt" "window"
for size in $sizes; do
  for budget in $cores; do
    w=$(get "$size" "$budget" ours 4); c=$(get "$size" "$budget" ours 5); m=$(get "$size" "$budget" ours 6)
    win=- rt=-
    if [ "$budget" = all ]; then
      win=$(ratio "$(get "$size" all window 7)" "$(get "$size" all ours 7)")/$(ratio "$(get "$size" all window 4)" "$w")
      rt=$(ratio "$w" "$(get "$size" all round_trip 4)")
    fi
    printf '%-6s %-6s %7s %7s %7s %9s %10s\n' "${size}p" "$budget" \
      "$(ratio "$w" "$(get "$size" "$budget" direct 4)")" "$(ratio "$c" "$(get "$size" "$budget" direct 5)")" \
      "$(ratio "$m" "$(get "$size" "$budget" direct 6)")" "$rt" "$win"
  done
done
echo
echo "PSNR, dB (all cores unless named):"
printf '%-6s %10s %8s %8s %10s %8s %14s %9s %9s\n' "" "bit/s" "ours" "direct" "round-trip" "window" \
  "ours - direct" "ours, 4" "ours, 2"
for size in $sizes; do
  o=$(psnr_of "$size" ours all); d=$(psnr_of "$size" direct all)
  printf '%-6s %10s %8s %8s %10s %8s %14s %9s %9s\n' "${size}p" "$(get "$size" bitrate - 4)" \
    "$(num "$o" %.2f)" "$(num "$d" %.2f)" "$(num "$(psnr_of "$size" round_trip all)" %.2f)" \
    "$(num "$(psnr_of "$size" window all)" %.2f)" \
    "$(awk -v a="$o" -v b="$d" 'BEGIN {if (a == "-" || b == "-") print "-"; else printf "%+.2f", a - b}')" \
    "$(num "$(psnr_of "$size" ours 4)" %.2f)" "$(num "$(psnr_of "$size" ours 2)" %.2f)"
done

[ -n "$compressors" ] || exit 0

# The compressor table: processor time per frame, the whole process (decoding included on
# both sides), on all cores. Our encoders without threads of their own run GOP-parallel,
# the ffmpeg tool's on one thread: the CPU time compares, the wall time does not.
src720=$work/source-720.mp4
src576=$work/source-576.mpg
cut_source() {  # from, seconds, to
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$1" -t "$2" -c copy "$3"
}
[ -f "$src720" ] || src720=$(make_source 720)
[ -f "$src576" ] || src576=$(make_source 576)
# Cinepak spends seconds of processor time on each 720p frame and Microsoft Video 1 a
# quarter of one: they get one and two key-frame intervals, the others ten seconds.
cut_source "$src720" 10 "$work/table-720.mp4"
cut_source "$src720" 2 "$work/table-720-short.mp4"
cut_source "$src720" 0.4 "$work/table-720-cinepak.mp4"
cut_source "$src576" 10 "$work/table-576.mpg"
rate720=$(bit_rate "$src720")

echo
echo "Video compressors on all cores, processor time per frame (user + system, ms), no sound:"
printf '%-3s %-34s %-12s %7s %10s %10s %7s\n' "#" "compressor" "source" "frames" "ours ms" "ffmpeg ms" "ratio"
for n in $compressors; do
  src=$work/table-720.mp4
  case $n in
    0) name="Motion JPEG" args=(-c:v mjpeg -pix_fmt yuvj420p -q:v 3) ;;
    1) name="MPEG-4 Part 2" args=(-c:v mpeg4 -vtag XVID -b:v "$rate720" -g 250 -bf 0) ;;
    2) name="Microsoft MPEG-4 V3" args=(-c:v msmpeg4 -b:v "$rate720" -g 250) ;;
    3) name="Microsoft MPEG-4 V2" args=(-c:v msmpeg4v2 -b:v "$rate720" -g 250) ;;
    4) name="HuffYUV" args=(-c:v huffyuv -pix_fmt yuv422p) ;;
    5) name="FFV1" args=(-c:v ffv1 -level 3 -slices 16 -g 1 -pix_fmt yuv420p) ;;
    6) name="DV Video" src=$work/table-576.mpg args=(-c:v dvvideo -pix_fmt yuv420p) ;;
    7) name="Cinepak" src=$work/table-720-cinepak.mp4
       args=(-c:v cinepak -pix_fmt rgb24 -g 12 -min_strips 1 -max_strips 1
             -max_extra_cb_iterations 0 -skip_empty_cb 1) ;;
    8) name="Microsoft Video 1" src=$work/table-720-short.mp4 args=(-c:v msvideo1 -pix_fmt rgb555le -g 30) ;;
    9) name="Uncompressed RGB24" args=(-c:v rawvideo -pix_fmt bgr24) ;;
    10) name="H.264 (x264)" args=(-c:v libx264 -preset fast -crf 23 -g 250 -bf 0 -pix_fmt yuv420p) ;;
    *) echo "no compressor $n" >&2; exit 2 ;;
  esac
  frames=$(video_frames "$src")
  : >"$work/c$n-ours.t"; : >"$work/c$n-ffmpeg.t"
  for rep in $(seq "$table_runs"); do
    for side in $( ((rep % 2)) && echo ours ffmpeg || echo ffmpeg ours); do
      if [ "$side" = ours ]; then
        measure "$work/c$n-ours.t" "$convert" --source "$src" --output "$work/c$n-ours.avi" \
          --video "$n" --audio 2 --no-audio
      else
        measure "$work/c$n-ffmpeg.t" ffmpeg -hide_banner -loglevel error -nostdin -y -i "$src" -an \
          "${args[@]}" "$work/c$n-ffmpeg.avi"
      fi
    done
  done
  ours=$(awk -v c="$(median 2 "$work/c$n-ours.t")" -v f="$frames" 'BEGIN {print c * 1000 / f}')
  theirs=$(awk -v c="$(median 2 "$work/c$n-ffmpeg.t")" -v f="$frames" 'BEGIN {print c * 1000 / f}')
  printf '%-3s %-34s %-12s %7s %10.2f %10.2f %7s\n' "$n" "$name" "$(basename "$src" | sed 's/^table-//; s/\..*//')" \
    "$frames" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
  rm -f "$work/c$n-ours.avi" "$work/c$n-ffmpeg.avi"
done
echo "(goal: no ratio above 1.1)"
echo "load average at the end: $(load)"
