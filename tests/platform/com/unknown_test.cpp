// Reference counting, interface queries and the reference holder.
#include "platform/com/unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Checks object lifetime and interface lookup on one small class, Circle, which implements
// ICircle, its base IShape, and IColour, but not the interface behind IID_IOther. Its constructor
// and destructor move gAlive up and down, so a test can see whether the last Release really
// destroyed the object. Tests that read gAlive set it to zero before making a Circle.
constexpr IID IID_IShape = {0x11111111, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr IID IID_ICircle = {0x22222222, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr IID IID_IColour = {0x33333333, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr IID IID_IOther = {0x44444444, 4, 4, {4, 4, 4, 4, 4, 4, 4, 4}};

// The macro names the interface, its base and its IID; the methods go between it and the END
// macro.
TESVANO_INTERFACE(IShape, IUnknown, IID_IShape)
virtual int Sides() = 0;
TESVANO_INTERFACE_END
TESVANO_INTERFACE(ICircle, IShape, IID_ICircle)
virtual int Radius() = 0;
TESVANO_INTERFACE_END
TESVANO_INTERFACE(IColour, IUnknown, IID_IColour)
virtual int Rgb() = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(INotThere, IUnknown, IID_IOther)
TESVANO_INTERFACE_END

int gAlive = 0;

class Circle : public com::Object<ICircle, IColour> {
  public:
    Circle() { ++gAlive; }
    int Sides() override { return 0; }
    int Radius() override { return 5; }
    int Rgb() override { return 0xFF; }

  protected:
    // Being protected, the destructor keeps callers from deleting a Circle directly; its life ends
    // through Release.
    ~Circle() override { --gAlive; }
};

TEST(Unknown, QueryAnswersListedInterfacesTheirBasesAndIUnknownOnly) {
    auto c = com::Make<Circle>();
    struct Case {
        const IID* iid;
        bool found;
    } cases[] = {{&IID_IUnknown, true},
                 {&IID_IShape, true},
                 {&IID_ICircle, true},
                 {&IID_IColour, true},
                 {&IID_IOther, false}};
    for (const auto& k : cases) {
        // A refused query must overwrite this junk value with null, or the Release below would be
        // called on address 1.
        void* out = reinterpret_cast<void*>(1);
        HRESULT hr = c->QueryInterface(*k.iid, &out);
        EXPECT_EQ(hr, k.found ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(out != nullptr, k.found);
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(c->QueryInterface(IID_IShape, nullptr), E_POINTER);
}

TEST(Unknown, IUnknownIsTheSameIdentityFromEveryInterface) {
    auto c = com::Make<Circle>();
    auto colour = com::Ptr<IColour>::Query(c);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Rgb(), 0xFF);
    // COM identity is compared through IUnknown, since pointers to different interfaces of one
    // object may differ.
    auto u1 = com::Ptr<IUnknown>::Query(c);
    auto u2 = com::Ptr<IUnknown>::Query(colour);
    EXPECT_EQ(u1.get(), u2.get());
}

TEST(Unknown, ObjectDiesWithItsLastReference) {
    gAlive = 0;
    {
        auto c = com::Make<Circle>();
        com::Ptr<IShape> s = com::Ptr<IShape>::Query(c);
        // Only s holds the object now, so a count shared by both interfaces must keep it alive.
        c.reset();
        EXPECT_EQ(gAlive, 1);
        EXPECT_EQ(s->Sides(), 0);
    }
    EXPECT_EQ(gAlive, 0);
}

TEST(Unknown, CountsStayExactUnderConcurrentAddRefRelease) {
    gAlive = 0;
    auto c = com::Make<Circle>();
    std::vector<std::thread> threads;
    // The threads borrow a raw pointer while c keeps one reference, so the count cannot reach zero
    // during the 8 x 20000 pairs.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([raw = c.get()] {
            for (int i = 0; i < 20000; ++i) {
                raw->AddRef();
                raw->Release();
            }
        });
    for (auto& t : threads) t.join();
    // AddRef returns the new count, so 2 means it stood at exactly 1 and no update was lost.
    EXPECT_EQ(c->AddRef(), 2u);
    EXPECT_EQ(c->Release(), 1u);
    c.reset();
    EXPECT_EQ(gAlive, 0);
}

TEST(Ptr, HolderBehaviours) {
    gAlive = 0;
    Circle* raw = new Circle;  // count 1, ours
    {
        com::Ptr<ICircle> a(raw);  // takes its own reference
        // raw's own reference, the one in a and this one make 3.
        EXPECT_EQ(raw->AddRef(), 3u);
        raw->Release();
        com::Ptr<ICircle> b = a;  // copy adds one
        // The move hands b's reference to m and leaves b empty.
        com::Ptr<ICircle> m = std::move(b);
        EXPECT_FALSE(b);
        m = m;  // self-assignment keeps the reference
        EXPECT_EQ(m->Radius(), 5);
        auto none = com::Ptr<IColour>::Query(static_cast<IUnknown*>(nullptr));
        EXPECT_FALSE(none);
    }
    // The holders have dropped their references, leaving just the one from new, so the next
    // Release returns 0.
    EXPECT_EQ(gAlive, 1);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(gAlive, 0);
}

TEST(Ptr, RefusedQueryLeavesHolderEmpty) {
    auto c = com::Make<Circle>();
    EXPECT_FALSE(com::Ptr<INotThere>::Query(c));
}

}  // namespace
