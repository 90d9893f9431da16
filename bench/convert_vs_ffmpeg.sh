#!/usr/bin/env bash
# Whole-conversion benchmark: converts one source through the window (tesvano-drive, the
# real main window driven as a user would), with graph-convert (the same graph without a
# window) and with the ffmpeg tool (same codecs and settings, at the bit rate our MPEG-4
# Part 2 compressor chooses for the source), the ffmpeg side once with the same RGB24
# round trip that our graph makes (decode -> BGR24 -> encoder's format) and once without
# it, and prints wall times, peak memory, each output's PSNR against the source, the
# ratios and the longest time the window's thread went without serving its events
# during a run. By default it does so for a 1080p25 and a 2160p25 source.
#
#   bench/convert_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
#
# The default sources are H.264 + AAC files of 20 s made from the ffmpeg test pattern
# and tone; SIZES="1920x1080" measures one size only, SOURCE=path a file of your own.
# Output goes to a temp folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
convert=$build/graph-convert
drive=$build/tesvano-drive
for tool in "$convert" "$drive"; do
  [ -x "$tool" ] || { echo "no $tool: build first (scripts/build.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window's settings file stays in the work folder.
export TESVANO_WINDIR=$work/windows

# Same codecs and settings as compressor positions 1 (MPEG-4 Part 2, XVID tag) and 2
# (MP3, constant bit rate) of our catalogue; keep in step with docs/compressors.md.
AUDIO_ARGS=${AUDIO_ARGS:-"-c:a libmp3lame -b:a 128k"}

# shellcheck source=probes.sh
source "$here/probes.sh"

# Prints "wall_seconds peak_kib" for one run of a command.
measure() {
  local log=$work/time.log
  /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$log" >&2; exit 1; }
  tail -n 1 "$log"
}

div() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }

# Median of the numbers on stdin.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

run_many() {  # name, command...
  local name=$1; shift
  : >"$work/$name.walls"; : >"$work/$name.mems"
  for _ in $(seq "$runs"); do
    read -r wall mem < <(measure "$@")
    echo "$wall" >>"$work/$name.walls"; echo "$mem" >>"$work/$name.mems"
  done
  echo "$(median <"$work/$name.walls") $(median <"$work/$name.mems")"
}

bench() {  # source
  local src=$1 rate video_args
  rate=$(bit_rate "$src")
  video_args="-c:v mpeg4 -vtag XVID -b:v $rate -g 250 -bf 0 -threads 0"
  read -r ours_wall ours_mem < <(run_many ours "$convert" --source "$src" --output "$work/ours.avi" --video 1 --audio 2)
  read -r win_wall win_mem < <(run_many window "$drive" --source "$src" --output "$work/window.avi" --video 1 --audio 2)
  # The longest gap between two passes of the window's event loop, over a few more runs.
  gap=0
  for _ in $(seq "$runs"); do
    g=$("$drive" --source "$src" --output "$work/window.avi" --measure-ui 2>/dev/null |
      sed -n 's/.*"uiLongestGapSeconds": \([0-9.]*\).*/\1/p')
    gap=$(awk -v a="$gap" -v b="${g:-0}" 'BEGIN {print (b > a ? b : a)}')
  done
  # shellcheck disable=SC2086
  read -r rt_wall rt_mem < <(run_many ffmpeg_rt ffmpeg -hide_banner -loglevel error -y -i "$src" \
    -vf format=bgr24,format=yuv420p $video_args $AUDIO_ARGS "$work/ffmpeg-rt.avi")
  # shellcheck disable=SC2086
  read -r plain_wall plain_mem < <(run_many ffmpeg_plain ffmpeg -hide_banner -loglevel error -y -i "$src" \
    $video_args $AUDIO_ARGS "$work/ffmpeg.avi")
  local ours_psnr rt_psnr
  ours_psnr=$(psnr "$work/ours.avi" "$src")
  rt_psnr=$(psnr "$work/ffmpeg-rt.avi" "$src")

  printf 'source: %s (%s runs, medians, %s cores), MPEG-4 Part 2 at %s bit/s\n' \
    "$src" "$runs" "$(nproc)" "$rate"
  printf '%-28s %8s %10s %9s\n' "" "wall s" "peak MiB" "PSNR dB"
  printf '%-28s %8.2f %10.1f %9s\n' "window (tesvano-drive)" "$win_wall" "$(div "$win_mem" "1024")" \
    "$(psnr "$work/window.avi" "$src")"
  printf '%-28s %8.2f %10.1f %9s\n' "graph-convert" "$ours_wall" "$(div "$ours_mem" "1024")" "$ours_psnr"
  printf '%-28s %8.2f %10.1f %9s\n' "ffmpeg, RGB24 round trip" "$rt_wall" "$(div "$rt_mem" "1024")" "$rt_psnr"
  printf '%-28s %8.2f %10.1f %9s\n' "ffmpeg, direct" "$plain_wall" "$(div "$plain_mem" "1024")" \
    "$(psnr "$work/ffmpeg.avi" "$src")"
  printf 'window vs graph-convert:  %.2f (goal <= 1.05)\n' "$(div "$win_wall" "$ours_wall")"
  printf 'longest UI-thread gap during a run: %.0f ms (goal <= 250)\n' "$(awk -v g="$gap" 'BEGIN {print g * 1000}')"
  printf 'wall ratio vs round trip: %.2f (goal <= 0.80)\n' "$(div "$ours_wall" "$rt_wall")"
  printf 'wall ratio vs direct:     %.2f (goal <= 1.00)\n' "$(div "$ours_wall" "$plain_wall")"
  printf 'memory ratio vs direct:   %.2f (goal <= 1.00)\n' "$(div "$ours_mem" "$plain_mem")"
  printf 'PSNR, ours less the round trip: %.2f dB (goal: within 0.1)\n' \
    "$(awk -v a="$ours_psnr" -v b="$rt_psnr" 'BEGIN {print a - b}')"
}

if [ -n "${SOURCE:-}" ]; then
  bench "$SOURCE"
else
  for size in ${SIZES:-1920x1080 3840x2160}; do
    src=$work/source-$size.mp4
    ffmpeg -hide_banner -loglevel error -y \
      -f lavfi -i testsrc2=size="$size":rate=25:duration=20 \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
    bench "$src"
    echo
  done
fi
