/*
 * Parses machine texts into descriptions, starts the library on one of them and records the
 * notifications it raises. Start() passes the fixture's recorder as the callback context, so each
 * notification is appended to one list under a lock and wakes a waiting test. Endpoint() covers
 * the other side: it reads the shared machine back, so a test can compare what the library reports
 * with what was really written.
 */
#include "behaviour/behaviour.h"

#include <cmath>
#include <sstream>

namespace orvo::behaviour {

MachineDesc BaseMachine() {
    std::string error;
    std::optional<MachineDesc> m = sim::file::Parse(sim::DefaultMachineText(), &error);
    EXPECT_TRUE(m.has_value()) << error;
    // EXPECT only records a failed parse, so the caller still goes on, with an empty machine.
    return m.value_or(MachineDesc{});
}

MachineDesc ExampleMachine() {
    static constexpr char kText[] =
#include "example_machine.inc"
        ;
    std::string error;
    std::optional<MachineDesc> m = sim::file::Parse(kText, &error);
    EXPECT_TRUE(m.has_value()) << error;
    return m.value_or(MachineDesc{});
}

std::u16string SpeakersId() { return u"{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}"; }
std::u16string HeadphonesId() { return u"{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}"; }
std::u16string MicrophoneId() { return u"{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"; }

void ORVO_CALL Recorder::Callback(void* context, uint32_t code, uint32_t index) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard hold(self->lock_);
    self->seen_.push_back({code, index});
    self->changed_.notify_all();
}

// The list is searched before any sleep, so a code that arrived before the call counts too. A
// match is not removed: waiting again for the same code succeeds at once unless Clear() came
// between.
bool Recorder::WaitFor(uint32_t code, std::optional<uint32_t> index, std::chrono::milliseconds timeout) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, timeout, [&] {
        for (const Code& c : seen_)
            if (c.code == code && (!index || c.index == *index)) return true;
        return false;
    });
}

size_t Recorder::Count(uint32_t code) {
    std::lock_guard hold(lock_);
    size_t n = 0;
    for (const Code& c : seen_) n += c.code == code;
    return n;
}

void Recorder::Clear() {
    std::lock_guard hold(lock_);
    seen_.clear();
}

std::string Recorder::Describe() {
    std::lock_guard hold(lock_);
    std::ostringstream s;
    s << "seen:";
    for (const Code& c : seen_) s << " (" << c.code << ", " << c.index << ")";
    return s.str();
}

void MachineTest::Start(const MachineDesc& machine, int32_t meterNotify) {
    WriteMachine(machine);
    ASSERT_EQ(orvoInit(), 0u);
    ASSERT_EQ(orvoRegisterNotificationCallback(&Recorder::Callback, &recorder, meterNotify), 0u);
}

sim::file::EndpointDesc MachineTest::Endpoint(const std::u16string& id) {
    std::optional<MachineDesc> m = ReadMachine();
    EXPECT_TRUE(m.has_value()) << "the shared machine cannot be read";
    if (!m) return {};
    const sim::file::EndpointDesc* e = m->Find(id);
    EXPECT_NE(e, nullptr) << sim::ToUtf8(id);
    return e ? *e : sim::file::EndpointDesc{};
}

// Halves round away from zero: 0.5 gives 16383.5 and so 16384, and 1.0 gives 32767.
uint32_t Units(float scalar) { return static_cast<uint32_t>(std::lround(scalar * 32767.0f)); }

}  // namespace orvo::behaviour
