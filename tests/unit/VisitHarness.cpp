#include "tests/unit/VisitHarness.h"
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "pc/host/VirtualPc.h"

namespace {
struct FieldInfo { Field F; const char* Name; int Offset; int Width; bool Signed; };
const FieldInfo Fields[] = {
    {Field::HitPoints, "HitPoints", 72, 2, true},
    {Field::MaxHitPoints, "MaxHitPoints", 78, 2, true},
    {Field::Gold, "Gold", 109, 4, true},
    {Field::Defense, "Defense", 117, 2, true},
    {Field::Charm, "Charm", 121, 2, true},
    {Field::Experience, "Experience", 158, 4, true},
    {Field::Sex, "Sex", 162, 1, false},
    {Field::DeathKnightSkill, "DeathKnightSkill", 214, 1, false},
    {Field::MysticalSkill, "MysticalSkill", 215, 1, false},
    {Field::ThievingSkill, "ThievingSkill", 216, 1, false},
};
const FieldInfo& Info(Field f) {
    for (const FieldInfo& i : Fields) if (i.F == f) return i;
    return Fields[0];
}
uint16_t FixedHidden = 500;

// A script that runs out of keys leaves the program waiting for a key forever;
// that is a failed test, not a hung test run.
class Watchdog {
public:
    Watchdog() : thread_([this] {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            std::fprintf(stderr, "\nFAILED: the visit still waits for a key after its script ran out\n");
            _exit(1);
        }
    }) {}
    ~Watchdog() {
        { std::lock_guard<std::mutex> lock(m_); done_ = true; }
        cv_.notify_one();
        thread_.join();
    }
private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};
uint16_t DrawFixed() { return FixedHidden; }
}  // namespace

int64_t GetField(const PlayerRecord& p, Field f) {
    const FieldInfo& i = Info(f);
    uint32_t u = 0;
    for (int b = 0; b < i.Width; ++b) u |= (uint32_t)p.Bytes[i.Offset + b] << (8 * b);
    if (!i.Signed) return u;
    if (i.Width == 2) return (int16_t)u;
    return (int32_t)u;
}

void SetField(PlayerRecord& p, Field f, int64_t v) {
    const FieldInfo& i = Info(f);
    for (int b = 0; b < i.Width; ++b) p.Bytes[i.Offset + b] = (uint8_t)((uint64_t)v >> (8 * b));
}

const char* FieldName(Field f) { return Info(f).Name; }

PlayerRecord WithFields(PlayerRecord p, const std::vector<FieldValue>& fields) {
    for (const FieldValue& fv : fields) SetField(p, fv.F, fv.V);
    return p;
}

PlayerRecord PatternPlayer(const std::vector<FieldValue>& fields) {
    PlayerRecord p;
    for (int i = 0; i < PlayerRecordSize; ++i) p.Bytes[i] = (uint8_t)(i * 37 + 11);
    // A plain male warrior with nothing learnt unless the test says otherwise.
    p = WithFields(p, {{Field::HitPoints, 50}, {Field::MaxHitPoints, 100}, {Field::Gold, 1000},
                       {Field::Defense, 10}, {Field::Charm, 5}, {Field::Experience, 100},
                       {Field::Sex, 0}, {Field::DeathKnightSkill, 0}, {Field::MysticalSkill, 0},
                       {Field::ThievingSkill, 0}});
    return WithFields(p, fields);
}

std::string RecordDifference(const PlayerRecord& want, const PlayerRecord& got) {
    std::string out;
    for (const FieldInfo& i : Fields) {
        int64_t w = GetField(want, i.F), g = GetField(got, i.F);
        if (w != g) out += std::string(i.Name) + ": want " + std::to_string(w) + ", got " + std::to_string(g) + "\n";
    }
    for (int b = 0; b < PlayerRecordSize; ++b) {
        bool named = false;
        for (const FieldInfo& i : Fields) named |= b >= i.Offset && b < i.Offset + i.Width;
        if (!named && want.Bytes[b] != got.Bytes[b]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "byte %d: want %d, got %d\n", b, want.Bytes[b], got.Bytes[b]);
            out += buf;
        }
    }
    return out;
}

void VisitTest::SetUp() {
    MachineTest::SetUp();
    DoorState = DoorStateRecord();
    DoorState.LocalMode = true;
    // A call with plenty of time left, started at noon by a clock that only the
    // program's own waits move.
    VpcSetClock(2026, 12, 22, 12, 0, 0);
    DoorState.MinutesAllowed = 600;
    DoorState.StartHour = 12;
    RecordNumber = 3;
    SquareDay = SquareDayRecord();
    DrawHiddenNumber = DrawFromClock;
}

void VisitTest::TearDown() {
    DrawHiddenNumber = DrawFromClock;
    MachineTest::TearDown();
}

int VisitTest::VisitWith(const PlayerRecord& player, const std::string& keys) {
    Player = player;
    VpcTypeKeys(keys);
    Watchdog dog;
    return VpcRun([] { VisitSquare(); });
}

void VisitTest::RunBuilding(void (*building)(), const PlayerRecord& player, const std::string& keys) {
    Player = player;
    ResetChurchVisit();
    VpcTypeKeys(keys);
    Watchdog dog;
    VpcRun([building] { building(); });
}

void VisitTest::FixHiddenNumber(uint16_t n) {
    FixedHidden = n;
    DrawHiddenNumber = DrawFixed;
}

void VisitTest::CheckVisit(const VisitCase& c) {
    PlayerRecord before = PatternPlayer(c.Before);
    PlayerRecord want = WithFields(before, c.After);
    if (c.Hidden) FixHiddenNumber(c.Hidden);
    EXPECT_EQ(VisitWith(before, keys::Enter + c.Keys + keys::Leave), 0);
    EXPECT_EQ(VpcKeysWaiting(), 0u) << "the visit ended before its script did";
    EXPECT_EQ(RecordDifference(want, Player), "");
}

void PrintTo(const VisitCase& c, std::ostream* os) { *os << c.Name; }
