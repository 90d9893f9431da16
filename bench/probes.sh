# Probes the benchmark scripts share: what the compressor at position 1 chooses for a
# source, a source's frame time, and the PSNR of a conversion against its source.
# Sourced, not run.

# The bit rate compressor position 1 uses for a source: 8 Mbit/s at 1080p25, scaled by
# area and frame rate, at least 400 kbit/s.
bit_rate() {
  local w h rate
  IFS=, read -r w h rate < <(ffprobe -v error -select_streams v:0 \
    -show_entries stream=width,height,avg_frame_rate -of csv=p=0 "$1")
  awk -v w="$w" -v h="$h" -v r="$rate" 'BEGIN {
    split(r, f, "/"); fps = f[2] ? f[1] / f[2] : f[1]
    b = int(8000000 * w * h / (1920 * 1080) * fps / 25); print (b < 400000 ? 400000 : b) }'
}

# The length of one frame as a fraction ("1/25", "1001/30000").
frame_time() {
  ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate \
    -of default=nw=1:nk=1 "$1" | head -n 1 | awk -F/ '{print ($2 ? $2 : 1) "/" $1}'
}

# PSNR in dB (the average over Y, U and V) of a file's picture against the source's,
# frames paired by index (the ffmpeg tool's own AVI has an empty frame after the first,
# where its muxer shifts the picture to make room for the MP3 encoder's priming).
psnr() {
  local tb; tb=$(frame_time "$2")
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi "[0:v]settb=$tb,setpts=N[a];[1:v]settb=$tb,setpts=N[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
