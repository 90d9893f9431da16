// The pin routines on hand-built filters, for the orders and types no real filter shows.
// Real graphs are in conversion_graph_pins_test.cpp.
#include "engine/pin_routines.h"

#include <gtest/gtest.h>

#include "engine/interface_holder.h"
#include "tests/engine/pin_harness.h"

namespace {

using harness::StubFilter;

// `n` counts from 0 among the pins of the wanted direction, while `expectedPosition` counts over
// the whole layout.
struct PinAtCase {
    const char* name;
    std::vector<PIN_DIRECTION> layout;
    PIN_DIRECTION wanted;
    int n;
    int expectedPosition;  // index into layout, or -1 for E_FAIL
};

// For input, output, output, input with n = 1, the two outputs are skipped and the pin at position
// 3 is found. An index past the last match gives E_FAIL and a null pin.
TEST(PinAt, CountsOnlyPinsOfTheWantedDirection) {
    const PinAtCase cases[] = {
        {"first input", {PINDIR_INPUT, PINDIR_OUTPUT}, PINDIR_INPUT, 0, 0},
        {"output after an input", {PINDIR_INPUT, PINDIR_OUTPUT}, PINDIR_OUTPUT, 0, 1},
        {"second input past outputs",
         {PINDIR_INPUT, PINDIR_OUTPUT, PINDIR_OUTPUT, PINDIR_INPUT},
         PINDIR_INPUT,
         1,
         3},
        {"second output", {PINDIR_OUTPUT, PINDIR_INPUT, PINDIR_OUTPUT}, PINDIR_OUTPUT, 1, 2},
        {"index past the last", {PINDIR_INPUT, PINDIR_OUTPUT}, PINDIR_INPUT, 1, -1},
        {"no pin of that direction", {PINDIR_OUTPUT}, PINDIR_INPUT, 0, -1},
        {"no pins", {}, PINDIR_OUTPUT, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = com::Make<StubFilter>();
        std::vector<IPin*> pins;
        // Borrowed pointers in layout order, valid as long as `filter` lives, for comparing
        // identity below.
        for (PIN_DIRECTION d : c.layout) pins.push_back(filter->AddPin(d));
        IPin* out = reinterpret_cast<IPin*>(0x1);  // must be emptied
        HRESULT hr = PinAt(filter.get(), c.wanted, c.n, &out);
        if (c.expectedPosition < 0) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(out, pins[c.expectedPosition]);
            // PinAt returns a counted pin, unlike InputPinAt and OutputPinAt below.
            if (out) out->Release();
        }
    }
}

// The slot is emptied even when the filter is null, and an enumerator's own error comes through
// unchanged instead of becoming E_FAIL.
TEST(PinAt, RefusesMissingArgumentsAndPassesEnumeratorFailures) {
    IPin* out = reinterpret_cast<IPin*>(0x1);
    EXPECT_EQ(PinAt(nullptr, PINDIR_INPUT, 0, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    auto filter = com::Make<StubFilter>();
    filter->AddPin(PINDIR_INPUT);
    EXPECT_EQ(PinAt(filter.get(), PINDIR_INPUT, 0, nullptr), E_POINTER);
    filter->FailEnumPins();
    EXPECT_EQ(PinAt(filter.get(), PINDIR_INPUT, 0, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
}

TEST(PinAt, BorrowedPinsLeaveTheFilterAsTheOnlyOwner) {
    auto filter = com::Make<StubFilter>();
    IPin* input = filter->AddPin(PINDIR_INPUT);
    IPin* output = filter->AddPin(PINDIR_OUTPUT);
    // Release returns the count that remains, so an AddRef and Release pair reads it without
    // changing it.
    input->AddRef();
    ULONG before = input->Release();
    EXPECT_EQ(InputPinAt(filter.get(), 0), input);
    EXPECT_EQ(OutputPinAt(filter.get(), 0), output);
    // These forms have no HRESULT; a null pointer is the only sign that no pin matched.
    EXPECT_EQ(OutputPinAt(filter.get(), 1), nullptr);
    input->AddRef();
    EXPECT_EQ(input->Release(), before);  // no reference was left behind
}

// source (video out, audio out) <- middle (in; out video) <- start
struct Chain {
    // Both filters are held here because the pins below are borrowed and point back to their
    // filters without a reference.
    com::Ptr<StubFilter> source = com::Make<StubFilter>();
    com::Ptr<StubFilter> middle = com::Make<StubFilter>();
    IPin* sourceVideo = nullptr;
    IPin* sourceAudio = nullptr;
    IPin* middleOut = nullptr;
};

TEST(FindUpstreamOutputPin, ComparesOnlyTheFirstMediaTypeOfEachOutput) {
    Chain c;
    // Video first and audio second never counts as audio.
    c.sourceVideo = c.source->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video, MEDIATYPE_Audio});
    c.sourceAudio = c.source->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Audio, MEDIATYPE_Video});
    // The search leaves the middle filter through this input and reaches the source filter, where
    // all of its outputs are examined and not just the wired one.
    c.middle->AddPin(PINDIR_INPUT)->Wire(c.sourceVideo);
    c.middleOut = c.middle->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video});

    IPin* found = nullptr;
    EXPECT_EQ(FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, 0, &found), S_OK);
    EXPECT_EQ(found, c.sourceAudio);
    if (found) found->Release();
    found = nullptr;
    // A second audio output would exist only if later media types counted, since the video pin
    // offers audio second.
    EXPECT_EQ(FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, 1, &found), E_FAIL);
    EXPECT_EQ(found, nullptr);
}

// The start pin's own filter comes first: n = 0 finds its audio output, n = 1 the one upstream,
// and n = 2 runs out of filters and fails.
TEST(FindUpstreamOutputPin, CountsAcrossEveryFilterVisitedStartingWithItsOwn) {
    Chain c;
    IPin* firstAudio = c.source->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Audio});
    c.sourceVideo = c.source->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video});
    c.middle->AddPin(PINDIR_INPUT)->Wire(c.sourceVideo);
    IPin* ownAudio = c.middle->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Audio});
    c.middleOut = c.middle->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video});

    const std::pair<int, IPin*> cases[] = {{0, ownAudio}, {1, firstAudio}, {2, nullptr}};
    for (auto [n, expected] : cases) {
        SCOPED_TRACE(n);
        IPin* found = nullptr;
        HRESULT hr = FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, n, &found);
        EXPECT_EQ(hr, expected ? S_OK : E_FAIL);
        EXPECT_EQ(found, expected);
        // Each pin found carries a reference for the caller; in the last case there is none to
        // drop.
        if (found) found->Release();
    }
}

// The first input leads to an audio output, but the unconnected one listed after it decides the
// way up, so the walk ends there without a match.
TEST(FindUpstreamOutputPin, TheLastInputDecidesEvenWhenUnconnected) {
    Chain c;
    c.sourceAudio = c.source->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Audio});
    c.middle->AddPin(PINDIR_INPUT)->Wire(c.sourceAudio);
    c.middle->AddPin(PINDIR_INPUT);  // unconnected, listed last
    c.middleOut = c.middle->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video});
    IPin* found = nullptr;
    EXPECT_EQ(FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, 0, &found), E_FAIL);
    EXPECT_EQ(found, nullptr);
}

TEST(FindUpstreamOutputPin, LeavesTheSlotAloneWithoutAPinAndRefusesNoSlot) {
    Chain c;
    c.middleOut = c.middle->AddPin(PINDIR_OUTPUT, {MEDIATYPE_Video});
    EXPECT_EQ(FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, 0, nullptr), E_POINTER);
    c.middle->FailEnumPins();
    // A made-up address that is only compared, never followed; it would reveal any write to the
    // slot.
    IPin* sentinel = reinterpret_cast<IPin*>(0x1);
    // A filter that cannot list its pins ends the walk with success and no pin.
    EXPECT_EQ(FindUpstreamOutputPin(c.middleOut, MEDIATYPE_Audio, 0, &sentinel), S_OK);
    // S_OK alone does not mean that a pin was found, so a caller has to set its slot to null
    // beforehand and test it afterwards.
    EXPECT_EQ(sentinel, reinterpret_cast<IPin*>(0x1));
}

}  // namespace
