// A hold on the reading of sources, for tests that need a run still going at a known
// point of its source, whatever the machine's speed: while a hold is installed, every
// source the framework opens reads through it, and a read that reaches byte `offset` of
// its file waits there, as on a file system that stalls, until the hold is opened. Reads
// before the offset (one that runs into it gets the bytes before it), and every read once
// it is open, go through at once.
//
// The tools install one when the test that runs them asks through the environment:
//   TESVANO_TEST_HOLD="OFFSET FOLDER"
// The tool then makes FOLDER/held when the first read is held and waits for the test to
// make FOLDER/open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/ffmpeg/reader.h"

namespace drive {

class SourceHold {
  public:
    // Installs the hold in front of the framework's source reader. With a `folder`, a
    // hold reached is told there and the hold opens when FOLDER/open appears.
    explicit SourceHold(std::int64_t offset, std::string folder = {});
    // Opens the hold (a held read goes on) and puts the previous source reader back.
    ~SourceHold();
    SourceHold(const SourceHold&) = delete;
    SourceHold& operator=(const SourceHold&) = delete;

    // Lets every held read go on; no read is held from now on.
    void Open();
    // Whether a read has been held since the hold was installed.
    bool Reached() const;
    // Waits until a read has been held, at most `deadline`; whether one has.
    bool WaitUntilReached(std::chrono::milliseconds deadline) const;
    // Whether a source has been read past the offset to its end.
    bool ReadToItsEnd() const;

  private:
    struct State;
    class HeldReader;
    std::shared_ptr<State> state_;
    dshow::ff::SourceReaderOpener previous_;
};

// The hold TESVANO_TEST_HOLD asks for, installed; null when the variable is not set.
// Exits the program with a message when it is set but malformed.
std::unique_ptr<SourceHold> SourceHoldFromEnvironment();

}  // namespace drive
