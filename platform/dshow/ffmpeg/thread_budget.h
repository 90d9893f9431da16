// How many threads each stage of a conversion takes. The decoder, the colour converter and
// the encoder run side by side, a picture apart, so each gets a share of the cores this
// process may run on (its CPU affinity: taskset and cgroup cpusets narrow it, which the
// machine's core count does not show), sized so that a small machine is not
// oversubscribed by every stage asking for every core, and a large one is kept busy.
#pragma once

namespace dshow::ff {

// The cores this process may run on (at least 1, at most 64).
int UsableCores();

// Frame and slice threads for a decoder of w x h pictures: a third of the cores (one on
// two cores, two on three to six), fewer for pictures so large that their threads would
// hold too much.
int DecoderThreads(int cores, int width, int height);

// Bands the colour converter cuts an h-row picture into (each at least 32 rows).
int ConverterBands(int cores, int height);

// Slice threads for an MPEG-style encoder of h-row pictures: one on two cores, one per core
// on up to four, the cores the decoder's share leaves on more; at most 16 (libavcodec's
// mpegvideo encoders take no more), and no more than one per two macroblock rows.
int EncoderSliceThreads(int cores, int height);

}  // namespace dshow::ff
