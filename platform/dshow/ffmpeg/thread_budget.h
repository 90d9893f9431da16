// How many threads each stage of a run takes. The decoder, the colour converter and the
// encoder run side by side, a picture apart, so each gets a share of the cores this
// process may run on when the run starts (its CPU affinity: taskset and cgroup cpusets
// narrow it, which the machine's core count does not show), sized so that a small machine
// is not oversubscribed by every stage asking for every core, a large one is kept busy,
// and the whole run takes no more threads than the ffmpeg tool takes for the same job on
// the same cores (a 720p MPEG-4 + MP3 conversion: 23 threads on 15 cores, 14 on 4, 8 on 2
// and 5 on 1, against the tool's 62, 18, 10 and 1; on one core the tool does everything
// on its one thread, while the graph keeps the window's thread free and reads, decodes
// and writes on threads of its own).
//
// One budget is made per run (GraphRun) and handed to every filter that makes engines;
// it is a plain value, read from any thread.
#pragma once

#include <cstddef>

namespace dshow::ff {

// The cores this process may run on (at least 1, at most 64).
int UsableCores();

class ThreadBudget {
  public:
    // The budget of the cores the process may run on now.
    static ThreadBudget ForThisProcess() { return ThreadBudget(UsableCores()); }
    explicit ThreadBudget(int cores);

    int Cores() const { return cores_; }

    // Whether a stage after the decoders takes its samples on a worker of its own. On one
    // core each thread more only takes turns with the others: the decoders' workers then
    // carry their pictures and sound through the stages after them.
    bool StageWorkers() const { return cores_ > 1; }
    // Whether a picture encoder encodes on a thread of its own, a picture behind the
    // conversion, or on its caller's. On two cores the caller (the compressor's worker)
    // mostly hands the decoder's picture on as it is: a thread for the encoding would take
    // turns with it and the decoder's, and was no faster.
    bool EncoderThread() const { return cores_ > 2; }

    // Frame and slice threads for a decoder of w x h pictures: a third of the cores (one on
    // two cores or fewer, two on three to six), fewer for pictures so large that their
    // threads would hold too much.
    int DecoderThreads(int width, int height) const;
    // Bands the colour converter cuts an h-row picture into (each at least 32 rows); its
    // pool's threads are one fewer, started when a picture is first converted.
    int ConverterBands(int height) const;
    // libavfilter's slice threads for turning or deinterlacing pictures.
    int FilterThreads() const;
    // Threads of an encoder with threads of its own (slices of the MPEG family, FFV1's and
    // DV's slices, HuffYUV's frames, x264's): one on two cores, one per core on up to four,
    // the cores the decoder's share leaves on more; at most 16 (libavcodec's mpegvideo
    // encoders take no more).
    int EncoderThreads() const;
    // As EncoderThreads, for an MPEG-style encoder of h-row pictures: no more than one per
    // two macroblock rows.
    int EncoderSlices(int height) const;
    // Bands of the encoder's own conversions (DIB rows, a picture of another format or
    // range): at most four, and one per 16 rows; its pool's threads are one fewer,
    // started when a picture first needs converting.
    int EncoderBands(int height) const;
    // Key-frame intervals encoded side by side for an encoder without threads of its own,
    // when one interval's pictures take `intervalBytes`: as many as fit in what the lanes
    // may hold and the cores beside the decoder's share.
    int EncoderLanes(std::size_t intervalBytes) const;

  private:
    int cores_;
};

}  // namespace dshow::ff
