// The machine's model, its notification thread, the failure rules and the
// builder handles tests use.
#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/sim/sim_file.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shared.h"

namespace orvo::sim {

using platform::kCapture;
using platform::kRender;

namespace detail {

namespace {

// Process-lifetime objects: never destroyed, so that a notification still in
// flight at exit never meets a destroyed machine.
struct Globals {
    // Lock order: reports are posted with this mutex held and then take the dispatcher's mutex_.
    // The dispatcher's thread therefore lets go of mutex_ before it takes this one, and must go on
    // doing so, or the two could deadlock.
    std::mutex modelMutex;
    MachineData model;
    std::condition_variable deliveryDone;  // with modelMutex
    const void* delivering = nullptr;      // the listener being called, guarded by modelMutex
    uint32_t selfUnregisters = 0;          // guarded by modelMutex
};

Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

// One notification thread, started on first use. Deliveries run in the order
// they were queued.
//
// WaitIdle waits for the reports queued before it was called, and for the
// reports their deliveries queue in turn (a listener that changes the machine),
// but not for reports other threads keep queueing meanwhile: clients that never
// stop changing volumes must not keep a test from seeing the machine settle.
// Each task therefore carries the number of the report that started its chain.
class Dispatcher {
public:
    struct Task {
        // Identity only: compared with the registered listeners, with G().delivering and in the
        // merge set. The call itself goes through `call`, which holds its own typed pointer.
        const void* listener;
        std::function<bool()> stillRegistered;  // called with the model lock held
        std::function<void()> call;
        // Reports with the same listener and key still waiting are one report.
        const void* mergeKey = nullptr;
        // Set by Post; a value given by the poster is overwritten.
        uint64_t root = 0;
    };

    static Dispatcher& Get() {
        static Dispatcher* d = new Dispatcher;
        return *d;
    }

    // Callers in this file hold the model lock while posting, so nothing here may take it. The
    // listener is not called from here: the task is queued and Run calls it later, with no lock
    // held.
    void Post(Task task) {
        std::lock_guard lock(mutex_);
        // Checked under mutex_, so two first posters cannot start two threads. Run needs the same
        // mutex to go on, so threadId_ is set before a first task is taken.
        if (!thread_.joinable()) {
            KeepModuleLoaded();
            thread_ = std::thread([this] { Run(); });
            threadId_ = thread_.get_id();
        }
        // The pair leaves the set when Run takes the task, before the listener is called. A change
        // made during the callback therefore queues a new report and is not lost. A merged report
        // uses up no number; the earlier one, still pending, keeps WaitIdle waiting.
        if (task.mergeKey && !waitingMerged_.insert({task.listener, task.mergeKey}).second) return;
        const uint64_t seq = ++lastSeq_;
        // Example: report 5 is being delivered and its listener causes a report, which gets number
        // 6 but root 5. Another thread's report at that moment gets number 7 and root 7. A
        // WaitIdle that began at number 5 waits for the first and not for the second.
        task.root = running_ && std::this_thread::get_id() == threadId_ ? currentRoot_ : seq;
        // Counted while the parent is still running and counted itself, so a chain's count cannot
        // touch zero between a report and the reports it causes.
        ++pendingRoots_[task.root];
        queue_.push_back(std::move(task));
        wake_.notify_one();
    }

    bool OnThread() const {
        std::lock_guard lock(mutex_);
        return thread_.joinable() && std::this_thread::get_id() == threadId_;
    }

    // Returns false on timeout. The caller must not hold the model lock, which Run needs to finish
    // a task. Called from inside a listener it can only time out, because the report being
    // delivered is itself pending.
    bool WaitIdle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const uint64_t target = lastSeq_;
        // The map is ordered by root, so its first key is the oldest unfinished chain. Once that
        // key is above the target, every chain begun up to the target has ended, whatever was
        // queued since.
        return idle_.wait_for(
            lock, timeout, [this, target] { return pendingRoots_.empty() || pendingRoots_.begin()->first > target; });
    }

private:
    // One round takes a task under mutex_, decides under the model lock whether it still applies,
    // calls the listener with neither lock held, then settles the chain's count under mutex_. The
    // loop has no exit; the thread lives as long as the process.
    void Run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
                if (task.mergeKey) waitingMerged_.erase({task.listener, task.mergeKey});
                running_ = true;
                currentRoot_ = task.root;
            }
            bool call = false;
            {
                // The check and the mark in `delivering` share one hold of the model lock. An
                // unregistering thread thus either comes first, and the call is dropped, or comes
                // later, sees the mark and waits in WaitNotDelivering. Splitting the two would
                // open a gap in which a listener already gone is called.
                std::lock_guard model(G().modelMutex);
                call = task.stillRegistered();
                if (call) G().delivering = task.listener;
            }
            if (call) {
                // No lock is held here, so a listener may read or change the machine and post
                // further reports.
                task.call();
                // Clearing the mark under the model lock keeps a waiter from testing its condition
                // just before the change and then missing the wake-up.
                std::lock_guard model(G().modelMutex);
                G().delivering = nullptr;
                G().deliveryDone.notify_all();
            }
            // Also reached when the call was dropped: a report nobody received still has to leave
            // its chain, or WaitIdle would wait for it until the timeout.
            std::lock_guard lock(mutex_);
            running_ = false;
            // The entry has to go at zero, since WaitIdle looks at the smallest key and not at the
            // counts.
            if (--pendingRoots_[task.root] == 0) pendingRoots_.erase(task.root);
            idle_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    uint64_t lastSeq_ = 0;
    bool running_ = false;
    uint64_t currentRoot_ = 0;
    std::map<uint64_t, size_t> pendingRoots_;  // queued plus running, by chain
    // Listener and merge key of the tasks still in the queue; the one being delivered is no longer
    // among them.
    std::set<std::pair<const void*, const void*>> waitingMerged_;
    std::thread thread_;
    std::thread::id threadId_;
};

template <class T>
bool Contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// ---- failure rules

struct Rule {
    Op op;
    // Empty matches each call of the operation, one without targets included.
    std::u16string target;
    // Failures left: counted down while positive, spent at 0, and without end when negative.
    int times;
    // Matching calls to let through first. With skip 1 and times 2, the first matching call
    // passes, the second and third fail, and the fourth passes.
    int skip;
    // Handed to the failing caller through the `error` pointer of Fails, when it gave one.
    long error;
};

// Calls are counted per operation and list of targets, so that a long run
// (a benchmark) does not grow without bound. The targets of a call are one key
// (joined by a 0 unit), built in a buffer of the calling thread, so that a call
// that fails nothing allocates nothing once its key has been seen.
struct Injection {
    // Guards rules and calls. The two atomics are there so that Fails can return early without
    // this lock.
    std::mutex mutex;
    std::vector<Rule> rules;
    std::atomic<bool> anyRule{false};  // rules is not empty
    std::atomic<bool> counting{false};
    // Marked transparent so that the map can be searched with a string view. Without it, each
    // lookup would first have to build a std::u16string, which may allocate.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view k) const { return std::hash<std::u16string_view>{}(k); }
    };
    // One map per operation, indexed by the value of Op; kCount gives the size. The key is the
    // joined targets, as Fails builds them and Calls takes them apart.
    std::unordered_map<std::u16string, uint32_t, KeyHash, std::equal_to<>> calls[static_cast<size_t>(Op::kCount)];
};

Injection& Inj() {
    static Injection* i = new Injection;
    return *i;
}

// Machine::Hold: one armed rule that parks the call it matches until released.
struct HoldState {
    // Guards the fields below. `changed` serves both directions: it tells WaitHeld that a call has
    // been parked, and the parked call that it has been released.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> anyArmed{false};  // mirrors armed, read without the lock
    bool armed = false;
    Op op = Op::kCount;
    std::u16string target;
    // Calls parked right now. It can exceed one, because a new Hold may be armed while an earlier
    // call is still parked.
    uint32_t waiting = 0;
    uint64_t generation = 0;  // bumped by ReleaseHold
};

HoldState& Holds() {
    static HoldState* h = new HoldState;
    return *h;
}

// Chooses how targets are compared: the operations listed take paths, matched by their ending, and
// the rest take names, matched whole. A new file operation has to be added here to get path
// matching.
bool IsFileOp(Op op) {
    switch (op) {
    case Op::OpenFile:
    case Op::FileSeek:
    case Op::FileRead:
    case Op::FileWrite:
    case Op::FileFlush:
    case Op::FileClose:
    case Op::CreateDirectory:
    case Op::CopyFile:
    case Op::DeleteFile:
    case Op::CreateTemporaryFile:
    case Op::MoveFile:
        return true;
    default:
        return false;
    }
}

// Makes spellings of one path comparable: backslashes become slashes, runs of slashes become one,
// and each unit goes through FoldUnit. The separators of dir\\\\sub/x, for example, come out as in
// dir/sub/x.
std::u16string NormalisePath(std::u16string_view p) {
    std::u16string out;
    for (char16_t c : p) {
        if (c == u'\\') c = u'/';
        if (c == u'/' && !out.empty() && out.back() == u'/') continue;
        out.push_back(FoldUnit(c));
    }
    return out;
}

bool Matches(Op op, const std::u16string& ruleTarget, std::u16string_view candidate) {
    if (IsFileOp(op)) {
        const std::u16string t = NormalisePath(ruleTarget), c = NormalisePath(candidate);
        return c.size() >= t.size() && c.compare(c.size() - t.size(), t.size(), t) == 0;
    }
    return EqualsIgnoreCase(ruleTarget, candidate);
}

bool MatchesAny(Op op, const std::u16string& ruleTarget, const std::vector<std::u16string>& candidates) {
    if (ruleTarget.empty()) return true;
    for (const auto& c : candidates)
        if (Matches(op, ruleTarget, c)) return true;
    return false;
}

}  // namespace

std::mutex& ModelMutex() { return G().modelMutex; }
MachineData& Model() { return G().model; }

// Needs the model lock, for the listener list. The tasks own a share of the endpoint, so the
// address used as merge key cannot be reused by another endpoint while a report is waiting.
void ReportVolume(const std::shared_ptr<EndpointData>& ep) {
    for (platform::VolumeListener* l : ep->volume.listeners) {
        // A volume report carries nothing the listener reads: one still waiting
        // for this listener and endpoint stands for this one too.
        Dispatcher::Get().Post({l, [ep, l] { return !ep->removed && Contains(ep->volume.listeners, l); },
                                [l] { l->OnVolumeNotify(); }, ep.get()});
    }
}

// Needs the model lock. Given no merge key, so that two changes of one control are two deliveries,
// unlike volume reports.
void ReportControl(const std::shared_ptr<EndpointData>& ep, int part, ControlInterface which) {
    for (const ControlRegistration& r : ep->parts[part].registrations) {
        if (r.which != which) continue;
        auto* l = static_cast<platform::ControlListener*>(const_cast<void*>(r.listener));
        Dispatcher::Get().Post({l,
                                [ep, part, l, which] {
                                    // Asked again at delivery: the endpoint may have left, or the
                                    // listener may have given up this interface while it keeps
                                    // another on the same part.
                                    if (ep->removed) return false;
                                    for (const auto& reg : ep->parts[part].registrations)
                                        if (reg.listener == l && reg.which == which) return true;
                                    return false;
                                },
                                [l] { l->OnControlNotify(); }});
    }
}

// Needs the model lock. `call` runs later on the notification thread, so it must own what it uses:
// callers capture ids as strings by value, not as pointers into the model. All listeners' tasks
// share one copy of it.
void ReportDevice(std::function<void(platform::DeviceListener*)> call) {
    auto shared = std::make_shared<std::function<void(platform::DeviceListener*)>>(std::move(call));
    // The list as it stands now: a listener registered after this point does not get the report,
    // and one unregistered before its delivery is skipped.
    for (platform::DeviceListener* l : Model().deviceListeners) {
        Dispatcher::Get().Post(
            {l, [l] { return Contains(Model().deviceListeners, l); }, [l, shared] { (*shared)(l); }});
    }
}

// `lock` must hold the model mutex, which the wait releases meanwhile. The caller takes the
// listener off its list first; after the return no call to it is running and, since Run checks the
// list, none can begin.
void WaitNotDelivering(std::unique_lock<std::mutex>& lock, const void* listener) {
    // On the notification thread the wait could not end, as the delivery that would end it is the
    // one below on the stack. It returns at once and counts the case for
    // UnregistersInsideOwnCallback.
    if (Dispatcher::Get().OnThread()) {
        // Windows would wait here for the very callback that is calling.
        if (G().delivering == listener) ++G().selfUnregisters;
        return;
    }
    G().deliveryDone.wait(lock, [listener] { return G().delivering != listener; });
}

// Passes one call through three stages: it may be parked by a Hold, then failed by a rule, then
// counted. A held call meets the rules as they are after its release, so a test can add a failure
// while the call waits. `*error` is written only when the result is true.
bool Fails(Op op, std::initializer_list<std::u16string_view> targets, long* error) {
    HoldState& h = Holds();
    if (h.anyArmed.load(std::memory_order_acquire)) {
        std::unique_lock lock(h.mutex);
        // Tested again under the lock, because another call may have taken the hold since the flag
        // was read.
        if (h.armed && h.op == op) {
            std::vector<std::u16string> candidates(targets.begin(), targets.end());
            if (MatchesAny(op, h.target, candidates)) {
                // Disarmed before waiting, so one Hold parks one call and later matching calls go
                // through.
                h.armed = false;
                h.anyArmed.store(false);
                ++h.waiting;
                // The wait is for a change of this number and not for `armed`, which is already
                // false. The parked call also stays parked if another Hold is armed meanwhile, and
                // wakes with the next ReleaseHold.
                const uint64_t generation = h.generation;
                h.changed.notify_all();
                h.changed.wait(lock, [&] { return h.generation != generation; });
                --h.waiting;
            }
        }
    }
    Injection& inj = Inj();
    // Nothing armed and nobody counting: nothing to do.
    if (!inj.anyRule.load(std::memory_order_acquire) && !inj.counting.load(std::memory_order_relaxed)) return false;
    // The key on the stack; only a very long one goes to the heap.
    char16_t small[512];
    std::u16string large;
    size_t length = 0;
    // Each target takes its own length plus one 0 unit. The targets ab and c need 5 units and give
    // ab, 0, c, 0; a call without targets has the empty key.
    for (auto t : targets) length += t.size() + 1;
    char16_t* at = length <= std::size(small) ? small : (large.resize(length), large.data());
    // Made before the copying below moves `at` on, so it keeps pointing at the start of the key.
    const std::u16string_view key(at, length);
    for (auto t : targets) {
        at = std::copy(t.begin(), t.end(), at);
        *at++ = u'\0';
    }
    bool fail = false;
    std::lock_guard lock(inj.mutex);
    if (inj.anyRule.load(std::memory_order_relaxed)) {
        // Copied only when a rule exists, so that plain counting does not pay for these strings.
        std::vector<std::u16string> names(targets.begin(), targets.end());
        for (Rule& r : inj.rules) {
            // Rules are tried in the order they were added, and the first that fails the call ends
            // the search. Later rules do not see that call, so their skip counts stay as they
            // were.
            if (r.op != op || !MatchesAny(op, r.target, names)) continue;
            // A rule that lets the call pass does not end the search: a later rule may still fail
            // it, or count it against its own skip.
            if (r.skip > 0) {
                --r.skip;
                continue;
            }
            // A spent rule stays in the list until ClearFailures and leaves the call to the rules
            // after it.
            if (r.times == 0) continue;
            if (r.times > 0) --r.times;
            if (error) *error = r.error;
            fail = true;
            break;
        }
    }
    // Calls made to fail are counted too: the counts tell how often an operation was tried, not
    // how often it succeeded.
    if (!inj.counting.load(std::memory_order_relaxed)) return fail;
    auto& counts = inj.calls[static_cast<size_t>(op)];
    // The search takes the view as it is; an owned key is made the first time a combination of
    // targets is seen.
    if (auto it = counts.find(key); it != counts.end())
        ++it->second;
    else
        counts.emplace(std::u16string(key), 1);
    return fail;
}

// Whether Fails could do more than return false at this moment. It takes no lock, so the answer
// may be outdated as soon as it is given.
bool FailuresWatched() {
    const Injection& inj = Inj();
    return Holds().anyArmed.load(std::memory_order_acquire) || inj.anyRule.load(std::memory_order_acquire) ||
           inj.counting.load(std::memory_order_relaxed);
}

bool Fails(Op op, std::u16string_view target, long* error) {
    // An empty name counts as no target, so the call gets the empty key instead of a key holding
    // one empty name.
    if (target.empty()) return Fails(op, std::initializer_list<std::u16string_view>{}, error);
    return Fails(op, {target}, error);
}

std::u16string FromNullable(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Needs the model lock. Ids are compared without regard to case and the first match in the
// platform's order is returned, or null.
std::shared_ptr<EndpointData> FindLocked(std::u16string_view id) {
    for (const auto& ep : Model().endpoints)
        if (EqualsIgnoreCase(ep->id, id)) return ep;
    return nullptr;
}

// The index is the part's lasting name: links, connectors and Part handles store it. References
// into `parts` do not survive this call, because the vector may move its elements.
int AddPartLocked(EndpointData& ep, PartData part) {
    ep.parts.push_back(std::move(part));
    return static_cast<int>(ep.parts.size() - 1);
}

// Makes connectors until number `c` exists and returns the endpoint's own part of it. On a new
// endpoint, c = 0 adds parts 0 (the endpoint's) and 1 (the adapter's), joined through connectedTo,
// and connectors becomes {0}. A connector that exists already keeps its adapter part's name.
int EnsureConnectorLocked(EndpointData& ep, size_t c, std::u16string adapterPartName) {
    while (ep.connectors.size() <= c) {
        PartData own;
        own.type = PartType::Connector;
        own.name = u"Endpoint";
        PartData adapter;
        adapter.type = PartType::Connector;
        // Copied and not moved, as the loop can run more than once.
        adapter.name = adapterPartName;
        const int a = AddPartLocked(ep, std::move(own));
        const int b = AddPartLocked(ep, std::move(adapter));
        ep.parts[a].connectedTo = b;
        ep.parts[b].connectedTo = a;
        ep.connectors.push_back(a);
    }
    return ep.connectors[c];
}

}  // namespace detail

using detail::G;
using detail::Model;

namespace {

// The mutex is not recursive: a method holding this lock must not call a public method that locks
// too. Such methods call the other one first, or leave the locking to it.
std::unique_lock<std::mutex> Lock() { return std::unique_lock(detail::ModelMutex()); }

PropVariant Str(std::u16string s) { return LpWStr(std::move(s)); }

// Sets the property, or erases it when there is no value. Setting an equal value, or clearing a
// property that is not there, is reported as well. On a removed endpoint the stored properties
// still change, but nobody is told.
void SetPropertyLocked(const std::shared_ptr<detail::EndpointData>& ep, const PropertyKey& key,
                       std::optional<PropVariant> value) {
    auto& props = ep->properties;
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == key; });
    if (value) {
        if (it != props.end())
            it->second = std::move(*value);
        else
            props.emplace_back(key, std::move(*value));
    } else if (it != props.end()) {
        props.erase(it);
    }
    if (ep->removed) return;
    detail::ReportDevice(
        [id = ep->id, key](platform::DeviceListener* l) { l->OnPropertyValueChanged(id.c_str(), key); });
}

// Least significant byte first. The buffer must already reach past the bytes written; neither
// helper extends it.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 0 for a channel count without a usual layout, 3 or 5 for example.
uint32_t UsualMask(uint16_t channels) {
    switch (channels) {
    case 1:
        return 4;
    case 2:
        return platform::kSpeakerStereo;
    case 4:
        return platform::kSpeakerQuad;
    case 6:
        return platform::kSpeaker5Point1;
    case 8:
        return platform::kSpeaker7Point1;
    default:
        return 0;
    }
}

// Stores and reports without comparing, so setting the same default again is reported again.
// Whether the id names an existing or active endpoint is not checked here.
void SetDefaultLocked(Flow flow, Role role, const char16_t* id) {
    auto& slot = Model().defaults[flow][role];
    if (id)
        slot = std::u16string(id);
    else
        slot.reset();
    // Null means no default and must reach the listener as null; the captured string alone would
    // turn it into an empty id, hence the separate flag.
    detail::ReportDevice(
        [flow, role, text = detail::FromNullable(id), isNull = id == nullptr](platform::DeviceListener* l) {
            l->OnDefaultDeviceChanged(flow, role, isNull ? nullptr : text.c_str());
        });
}

// The platform keeps a role's default only on an active endpoint: when the
// default of a role stops being active or leaves, the first active endpoint of
// its flow (in the platform's order) takes its place, or none does, and each
// role that moved is reported as a default change beside the state change.
void MoveDefaultsAwayLocked(const std::shared_ptr<detail::EndpointData>& ep) {
    for (Role role : {platform::kConsole, platform::kMultimedia, platform::kCommunications}) {
        const auto& current = Model().defaults[ep->flow][role];
        if (!current || !detail::EqualsIgnoreCase(*current, ep->id)) continue;
        std::shared_ptr<detail::EndpointData> next;
        // Works both for an endpoint still listed with a new state (SetState) and for one already
        // taken out (Remove): the endpoint itself is passed over in either case.
        for (const auto& other : Model().endpoints)
            if (other != ep && other->flow == ep->flow && !other->removed && other->state == platform::kStateActive) {
                next = other;
                break;
            }
        SetDefaultLocked(ep->flow, role, next ? next->id.c_str() : nullptr);
    }
}

// Builds a chain from part `from`: `upstream` links by the incoming lists.
std::vector<Part> BuildChain(const std::shared_ptr<detail::EndpointData>& ep, int from,
                             const std::vector<PartDesc>& chain, bool upstream) {
    // The new parts in walking order. A bridge adds two, so positions can differ from those in
    // `chain`: a subunit, a bridge and a subunit give four parts, the last at index 3. Needs the
    // model lock.
    std::vector<Part> out;
    // Both ends record the link, so that the topology can be walked from either side; changing one
    // list alone would make the two directions disagree.
    auto link = [&](int a, int b) {  // b is the next part after a in walking order
        if (upstream) {
            ep->parts[a].incoming.push_back(b);
            ep->parts[b].outgoing.push_back(a);
        } else {
            ep->parts[a].outgoing.push_back(b);
            ep->parts[b].incoming.push_back(a);
        }
    };
    auto make = [](const PartDesc& s) {
        detail::PartData p;
        // Terminals and bridges both become connectors. What tells them apart in the model is
        // connectedTo, which is set for a bridge alone.
        p.type = s.kind == PartDesc::Kind::Subunit ? PartType::Subunit : PartType::Connector;
        p.subtype = s.subtype;
        p.name = s.name;
        p.onOff = s.onOff;
        p.enabled = s.enabled;
        if (s.level) {
            p.hasLevel = true;
            p.range = *s.level;
            // Every channel starts at the same level.
            p.levelDb.assign(s.level->channels, s.levelDb);
        }
        p.channelConfig = s.channelConfig;
        if (s.jacks) {
            p.hasJacks = true;
            p.jacks = *s.jacks;
        }
        return p;
    };
    int current = from;
    for (const PartDesc& s : chain) {
        const int p = detail::AddPartLocked(*ep, make(s));
        link(current, p);
        out.emplace_back(ep, p);
        current = p;
        if (s.kind == PartDesc::Kind::Bridge) {
            // The other side of the bridge has the same name but no jacks, which stay on the near
            // side. The two sides are joined through connectedTo and not through the incoming and
            // outgoing lists, and the rest of the chain goes on from the far side.
            detail::PartData far = make(s);
            far.jacks.clear();
            far.hasJacks = false;
            const int q = detail::AddPartLocked(*ep, std::move(far));
            ep->parts[p].connectedTo = q;
            ep->parts[q].connectedTo = p;
            out.emplace_back(ep, q);
            current = q;
        }
    }
    return out;
}

}  // namespace

// ---- part descriptions

PartDesc Subunit(const Guid& subtype, std::u16string name) {
    PartDesc s;
    s.kind = PartDesc::Kind::Subunit;
    s.subtype = subtype;
    s.name = std::move(name);
    // These two subtypes are the ones with an on/off control; a description can still change the
    // flag before it is used.
    s.onOff = subtype == platform::kNodeTypeAgc || subtype == platform::kNodeTypeLoudness;
    return s;
}

PartDesc VolumeNode(std::u16string name, uint32_t channels, float minDb, float maxDb, float stepDb) {
    PartDesc s = Subunit(platform::kNodeTypeVolume, std::move(name));
    s.level = LevelRange{channels, minDb, maxDb, stepDb};
    // The node starts at the bottom of its range unless the caller changes levelDb before
    // building.
    s.levelDb = minDb;
    return s;
}

PartDesc Terminal(std::u16string name) {
    PartDesc s;
    s.kind = PartDesc::Kind::Terminal;
    s.name = std::move(name);
    return s;
}

PartDesc Bridge(std::u16string name) {
    PartDesc s;
    s.kind = PartDesc::Kind::Bridge;
    s.name = std::move(name);
    return s;
}

// ---- Part

std::u16string Part::Name() const {
    auto lock = Lock();
    return ep_->parts[index_].name;
}
PartType Part::Type() const {
    auto lock = Lock();
    return ep_->parts[index_].type;
}
int32_t Part::Enabled() const {
    auto lock = Lock();
    return ep_->parts[index_].enabled;
}
// Changes the control as the machine would, not as a client: listeners are told, but nothing is
// added to EnabledCalls. Setting the value it has already is silent.
void Part::SetEnabled(int32_t value) {
    auto lock = Lock();
    auto& p = ep_->parts[index_];
    if (p.enabled == value) return;
    p.enabled = value;
    // Any subtype other than loudness is reported as gain control.
    const ControlInterface which =
        p.subtype == platform::kNodeTypeLoudness ? ControlInterface::Loudness : ControlInterface::AutoGainControl;
    detail::ReportControl(ep_, index_, which);
}
float Part::Level(uint32_t channel) const {
    auto lock = Lock();
    const auto& l = ep_->parts[index_].levelDb;
    // A channel the part does not have reads as 0 dB, which is also a possible level.
    return channel < l.size() ? l[channel] : 0.0f;
}
void Part::SetLevel(uint32_t channel, float db) {
    // A NaN differs from itself, so once stored it would make each later SetLevel of a NaN look
    // like a change. The part's range is not applied here.
    if (!std::isfinite(db)) return;
    auto lock = Lock();
    auto& l = ep_->parts[index_].levelDb;
    if (channel >= l.size()) return;
    if (l[channel] == db) return;
    l[channel] = db;
    detail::ReportControl(ep_, index_, ControlInterface::VolumeLevel);
}
Part& Part::Jacks(std::vector<JackDescription> jacks) {
    auto lock = Lock();
    // Set for an empty list too: a part with a jack list of no entries differs from a part without
    // one.
    ep_->parts[index_].hasJacks = true;
    ep_->parts[index_].jacks = std::move(jacks);
    return *this;
}
Part& Part::ChannelConfig(bool offered) {
    auto lock = Lock();
    ep_->parts[index_].channelConfig = offered;
    return *this;
}
std::vector<ControlRegistration> Part::Registrations() const {
    auto lock = Lock();
    // A copy made under the lock, as in the getters below; later registrations or calls do not
    // show in it.
    return ep_->parts[index_].registrations;
}
std::vector<int32_t> Part::EnabledCalls() const {
    auto lock = Lock();
    return ep_->parts[index_].enabledCalls;
}
std::vector<LevelCall> Part::LevelCalls() const {
    auto lock = Lock();
    return ep_->parts[index_].levelCalls;
}
std::vector<uint32_t> Part::ChannelConfigCalls() const {
    auto lock = Lock();
    return ep_->parts[index_].channelConfigCalls;
}
Part Part::AddIncoming(const PartDesc& desc) {
    auto lock = Lock();
    // For a bridge this is the near side; the far side is reached through its connectedTo.
    return BuildChain(ep_, index_, {desc}, true).front();
}
Part Part::AddOutgoing(const PartDesc& desc) {
    auto lock = Lock();
    return BuildChain(ep_, index_, {desc}, false).front();
}

// ---- Connection, Topology

Part Connection::AdapterPart() const {
    auto lock = Lock();
    const int own = ep_->connectors[connector_];
    const int other = ep_->parts[own].connectedTo;
    // After Disconnect there is no adapter part, so the endpoint's own part stands in for it.
    return Part(ep_, other >= 0 ? other : own);
}

std::vector<Part> Connection::Upstream(const std::vector<PartDesc>& chain) {
    // AdapterPart takes the model lock itself, so it has to run before the lock below. The index
    // stays good in between, since parts are added at the end.
    const int from = AdapterPart().index_;
    auto lock = Lock();
    return BuildChain(ep_, from, chain, true);
}

std::vector<Part> Connection::Downstream(const std::vector<PartDesc>& chain) {
    const int from = AdapterPart().index_;
    auto lock = Lock();
    return BuildChain(ep_, from, chain, false);
}

// Cuts the link on both sides. The parts and the connector stay, so indexes and existing handles
// remain usable. Without a link, nothing changes.
void Connection::Disconnect() {
    auto lock = Lock();
    const int own = ep_->connectors[connector_];
    const int other = ep_->parts[own].connectedTo;
    if (other >= 0) ep_->parts[other].connectedTo = -1;
    ep_->parts[own].connectedTo = -1;
}

// The first connector, made if needed. Asking for it also gives the endpoint a topology again
// after NoTopology.
Connection Topology::Connector() {
    auto lock = Lock();
    ep_->hasTopology = true;
    detail::EnsureConnectorLocked(*ep_, 0);
    return Connection(ep_, 0);
}

Connection Topology::AddConnector(std::u16string adapterPartName) {
    auto lock = Lock();
    ep_->hasTopology = true;
    // The present count is the next free number, so exactly one connector is added.
    const size_t c = ep_->connectors.size();
    detail::EnsureConnectorLocked(*ep_, c, std::move(adapterPartName));
    return Connection(ep_, static_cast<int>(c));
}

uint32_t Topology::ConnectorCount() const {
    auto lock = Lock();
    return static_cast<uint32_t>(ep_->connectors.size());
}

// ---- Endpoint

Endpoint& Endpoint::MoveTo(size_t position) {
    // The position counts endpoints of the same flow only. With the list R0, C0, R1, R2, moving R2
    // to 1 takes it out, passes R0 as number 0, ignores C0 and inserts it before R1: R0, C0, R2,
    // R1. A position past the last puts it at the end. A removed endpoint is left alone, and
    // nothing is reported.
    auto lock = Lock();
    auto& eps = Model().endpoints;
    const auto it = std::find(eps.begin(), eps.end(), ep_);
    if (it == eps.end()) return *this;
    eps.erase(it);
    size_t seen = 0;
    auto at = eps.begin();
    for (; at != eps.end(); ++at) {
        if ((*at)->flow != ep_->flow) continue;
        // Compared before the count goes up, so position 0 stops at the first endpoint of the
        // flow.
        if (seen++ == position) break;
    }
    eps.insert(at, ep_);
    return *this;
}

std::u16string Endpoint::Id() const {
    auto lock = Lock();
    return ep_->id;
}
Flow Endpoint::GetFlow() const {
    auto lock = Lock();
    return ep_->flow;
}
Endpoint& Endpoint::SetDefault() {
    auto lock = Lock();
    for (Role r : {platform::kConsole, platform::kMultimedia, platform::kCommunications})
        SetDefaultLocked(ep_->flow, r, ep_->id.c_str());
    return *this;
}
Endpoint& Endpoint::SetDefault(Role role) {
    auto lock = Lock();
    SetDefaultLocked(ep_->flow, role, ep_->id.c_str());
    return *this;
}
Endpoint& Endpoint::SetState(uint32_t state) {
    auto lock = Lock();
    // The state is reported even when it is the same, but defaults move only on a real change. An
    // endpoint that becomes active again does not get its former defaults back.
    const bool changed = ep_->state != state;
    ep_->state = state;
    if (!ep_->removed) {
        detail::ReportDevice(
            [id = ep_->id, state](platform::DeviceListener* l) { l->OnDeviceStateChanged(id.c_str(), state); });
        if (changed && state != platform::kStateActive) MoveDefaultsAwayLocked(ep_);
    }
    return *this;
}
uint32_t Endpoint::State() const {
    auto lock = Lock();
    return ep_->state;
}
void Endpoint::Remove() {
    auto lock = Lock();
    if (ep_->removed) return;
    auto& eps = Model().endpoints;
    eps.erase(std::remove(eps.begin(), eps.end(), ep_), eps.end());
    // Handles keep the data alive and can still be read. The flag makes volume and control reports
    // still waiting for this endpoint be dropped, and later property and state changes stay
    // unreported.
    ep_->removed = true;
    detail::ReportDevice([id = ep_->id](platform::DeviceListener* l) { l->OnDeviceRemoved(id.c_str()); });
    MoveDefaultsAwayLocked(ep_);
}
Endpoint& Endpoint::Property(const PropertyKey& key, const PropVariant& value) {
    auto lock = Lock();
    SetPropertyLocked(ep_, key, value);
    return *this;
}
Endpoint& Endpoint::ClearProperty(const PropertyKey& key) {
    auto lock = Lock();
    SetPropertyLocked(ep_, key, std::nullopt);
    return *this;
}
Endpoint& Endpoint::Description(std::u16string text) {
    // Sets this one property. The friendly name that Add put together from description and adapter
    // stays as it was.
    return Property(platform::kPkeyDeviceDesc, Str(std::move(text)));
}
Endpoint& Endpoint::AdapterName(std::u16string text) {
    return Property(platform::kPkeyDeviceInterfaceFriendlyName, Str(std::move(text)));
}
Endpoint& Endpoint::PostMixEffect(std::u16string clsid) {
    return Property(platform::kPkeyFxPostMixEffectClsid, Str(std::move(clsid)));
}
Endpoint& Endpoint::PreMixEffect(std::u16string clsid) {
    return Property(platform::kPkeyFxPreMixEffectClsid, Str(std::move(clsid)));
}
// Builds the 40 bytes by offset. For 2 channels at 48000 Hz the block is 2 * 16 / 8 = 4 bytes and
// the byte rate 192000. CurrentFormatLocked reads channels, rate and mask back from offsets 2, 4
// and 20, so the two must stay in step.
Endpoint& Endpoint::DeviceFormat(uint16_t channels, uint32_t channelMask, uint32_t sampleRate) {
    // WAVEFORMATEXTENSIBLE: 16-bit PCM, KSDATAFORMAT_SUBTYPE_PCM.
    std::vector<uint8_t> b(40, 0);
    const uint16_t bits = 16;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    PutU16(b, 0, 0xFFFE);
    PutU16(b, 2, channels);
    PutU32(b, 4, sampleRate);
    PutU32(b, 8, sampleRate * blockAlign);
    PutU16(b, 12, blockAlign);
    PutU16(b, 14, bits);
    // The size of what follows the first 18 bytes: 40 - 18 = 22.
    PutU16(b, 16, 22);
    PutU16(b, 18, bits);
    // A mask of 0 asks for the usual layout of that channel count, and stays 0 where there is
    // none.
    PutU32(b, 20, channelMask ? channelMask : UsualMask(channels));
    static constexpr uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    std::memcpy(b.data() + 24, kPcm, sizeof kPcm);
    return Property(platform::kPkeyAudioEngineDeviceFormat, Blob(std::move(b)));
}
Endpoint& Endpoint::FullRangeSpeakers(uint32_t mask) {
    return Property(platform::kPkeyAudioEndpointFullRangeSpeakers, UI4(mask));
}
Endpoint& Endpoint::Status(std::vector<uint8_t> blob) {
    return Property(platform::kPkeyOrvoStatus, Blob(std::move(blob)));
}
std::optional<PropVariant> Endpoint::GetProperty(const PropertyKey& key) const {
    auto lock = Lock();
    for (const auto& p : ep_->properties)
        if (p.first == key) return p.second;
    return std::nullopt;
}

// The platform holds only finite volume scalars: a value that is not finite
// is refused and changes nothing.
static bool Finite(float v) { return std::isfinite(v); }

Endpoint& Endpoint::Volume(float master, bool mute, std::vector<float> channels) {
    // Looked at before anything is stored, so one bad channel refuses the whole call, master and
    // mute included.
    if (!Finite(master) || !std::all_of(channels.begin(), channels.end(), Finite)) return *this;
    auto lock = Lock();
    auto& v = ep_->volume;
    v.present = true;
    // Worked out before the assignments, since `channels` is moved from below. If only `present`
    // changes, nothing is reported.
    const bool changed = v.master != master || v.mute != mute || v.channels != channels;
    v.master = master;
    v.mute = mute;
    v.channels = std::move(channels);
    if (changed) detail::ReportVolume(ep_);
    return *this;
}
// Unlike Volume, this does not give the endpoint a volume control: `present` stays as it is. The
// same holds for SetMute and SetChannel.
Endpoint& Endpoint::SetMaster(float scalar) {
    if (!Finite(scalar)) return *this;
    auto lock = Lock();
    if (ep_->volume.master != scalar) {
        ep_->volume.master = scalar;
        detail::ReportVolume(ep_);
    }
    return *this;
}
Endpoint& Endpoint::SetMute(bool mute) {
    auto lock = Lock();
    if (ep_->volume.mute != mute) {
        ep_->volume.mute = mute;
        detail::ReportVolume(ep_);
    }
    return *this;
}
Endpoint& Endpoint::SetChannel(uint32_t channel, float scalar) {
    if (!Finite(scalar)) return *this;
    auto lock = Lock();
    auto& ch = ep_->volume.channels;
    // A channel the endpoint does not have is ignored; the list is not made longer.
    if (channel < ch.size() && ch[channel] != scalar) {
        ch[channel] = scalar;
        detail::ReportVolume(ep_);
    }
    return *this;
}
Endpoint& Endpoint::NoVolume() {
    auto lock = Lock();
    // Levels, mute and listeners are kept and can still be read through this handle; Volume makes
    // the control present again.
    ep_->volume.present = false;
    return *this;
}
float Endpoint::Master() const {
    auto lock = Lock();
    return ep_->volume.master;
}
bool Endpoint::Muted() const {
    auto lock = Lock();
    return ep_->volume.mute;
}
std::vector<float> Endpoint::Channels() const {
    auto lock = Lock();
    return ep_->volume.channels;
}
std::vector<VolumeCall> Endpoint::VolumeCalls() const {
    auto lock = Lock();
    return ep_->volume.calls;
}
size_t Endpoint::VolumeListenerCount() const {
    auto lock = Lock();
    return ep_->volume.listeners.size();
}

// The type is qualified because inside the class the plain name means this method.
Topology Endpoint::Topology() { return sim::Topology(ep_); }

Endpoint& Endpoint::NoTopology() {
    auto lock = Lock();
    ep_->hasTopology = false;
    return *this;
}

Endpoint& Endpoint::Jacks(std::vector<JackDescription> jacks) {
    // The jacks go on the adapter's side of the first connector, and the endpoint gains a topology
    // if it had none. Each step locks for itself, so no lock may be held here.
    Topology().Connector().AdapterPart().Jacks(std::move(jacks));
    return *this;
}

std::optional<Part> Endpoint::FindPart(std::u16string_view name) const {
    // Compares names exactly, case included, and returns the first match in the order the parts
    // were made; for a bridge, whose two sides share a name, that is the near side.
    auto lock = Lock();
    for (size_t i = 0; i < ep_->parts.size(); ++i)
        if (ep_->parts[i].name == name) return Part(ep_, static_cast<int>(i));
    return std::nullopt;
}

// ---- WaveDevice

WaveDevice& WaveDevice::RejectFormat(bool reject) {
    auto lock = Lock();
    auto& list = Model().wave[direction_];
    // The handle is just a direction and a number. After Reset the list is empty, and an old
    // handle then changes nothing until a device with its number is added again.
    if (number_ < list.size()) list[number_].rejectFormat = reject;
    return *this;
}
WaveDevice& WaveDevice::InstanceId(std::u16string id) {
    auto lock = Lock();
    auto& list = Model().wave[direction_];
    if (number_ < list.size()) list[number_].instanceId = std::move(id);
    return *this;
}

// ---- Machine

Machine& Machine::Get() {
    static Machine* m = new Machine;
    return *m;
}

// Waits before locking, because the deliveries it waits for need the model lock. The wait can time
// out, so the steps after it must also cope with reports still queued.
void Machine::Reset() {
    WaitIdle();
    {
        auto lock = Lock();
        // Handles and queued tasks may outlive the model's list. The flag tells them that their
        // endpoint is gone, and dropping the old model empties the device listener list that
        // waiting device reports check.
        for (auto& ep : Model().endpoints) ep->removed = true;
        Model() = detail::MachineData{};
        detail::G().selfUnregisters = 0;
    }
    ClearFailures();
    ClearCalls();
    ClearDebugLines();
    registry::ClearWriteLog();
    SetTickCount(std::nullopt);
    SetStrictPulse(true);
}

Endpoint Machine::AddPlayback(std::u16string id, std::u16string description, std::u16string adapter) {
    return Add(kRender, std::move(id), std::move(description), std::move(adapter));
}
Endpoint Machine::AddRecord(std::u16string id, std::u16string description, std::u16string adapter) {
    return Add(kCapture, std::move(id), std::move(description), std::move(adapter));
}

Endpoint Machine::Add(Flow flow, std::u16string id, std::u16string description, std::u16string adapter) {
    auto ep = std::make_shared<detail::EndpointData>();
    ep->id = std::move(id);
    // Anything but capture counts as playback.
    ep->flow = flow == kCapture ? kCapture : kRender;
    ep->properties.emplace_back(platform::kPkeyDeviceDesc, Str(description));
    ep->properties.emplace_back(platform::kPkeyDeviceInterfaceFriendlyName, Str(adapter));
    // Joined as description (adapter), for example Speakers (USB Audio). Both texts are needed
    // again here, hence the copies in the two lines above.
    ep->properties.emplace_back(platform::kPkeyDeviceFriendlyName, Str(description + u" (" + adapter + u")"));
    // Done without the lock: until it is added to the model below, no other thread can see this
    // endpoint.
    detail::EnsureConnectorLocked(*ep, 0);
    auto lock = Lock();
    Model().endpoints.push_back(ep);
    detail::ReportDevice([id = ep->id](platform::DeviceListener* l) { l->OnDeviceAdded(id.c_str()); });
    return Endpoint(ep);
}

std::optional<Endpoint> Machine::Find(std::u16string_view id) const {
    auto lock = Lock();
    if (auto ep = detail::FindLocked(id)) return Endpoint(ep);
    return std::nullopt;
}

std::vector<Endpoint> Machine::Endpoints(Flow flow) const {
    auto lock = Lock();
    std::vector<Endpoint> out;
    for (const auto& ep : Model().endpoints)
        if (flow == platform::kAllFlows || ep->flow == flow) out.emplace_back(ep);
    return out;
}

void Machine::SetDefault(Flow flow, const char16_t* id) {
    auto lock = Lock();
    // One report for each role. A null id clears the default of all three.
    for (Role r : {platform::kConsole, platform::kMultimedia, platform::kCommunications}) SetDefaultLocked(flow, r, id);
}

void Machine::SetDefault(Flow flow, Role role, const char16_t* id) {
    auto lock = Lock();
    SetDefaultLocked(flow, role, id);
}

std::optional<std::u16string> Machine::Default(Flow flow, Role role) const {
    auto lock = Lock();
    return Model().defaults[flow][role];
}

// Sends the notification alone: the model is not changed, and the id need not belong to an
// endpoint.
void Machine::ReportPropertyChanged(std::u16string_view id, const PropertyKey& key) {
    auto lock = Lock();
    detail::ReportDevice([text = std::u16string(id), key](platform::DeviceListener* l) {
        l->OnPropertyValueChanged(text.c_str(), key);
    });
}

void Machine::ReportStateChanged(const char16_t* id, uint32_t state) {
    auto lock = Lock();
    detail::ReportDevice([text = detail::FromNullable(id), isNull = id == nullptr, state](platform::DeviceListener* l) {
        l->OnDeviceStateChanged(isNull ? nullptr : text.c_str(), state);
    });
}

WaveDevice Machine::AddWaveOut(std::u16string instanceId) {
    auto lock = Lock();
    Model().wave[0].push_back({std::move(instanceId), false});
    // The device's number is its place in the list of its direction, 0 for out and 1 for in.
    return WaveDevice(0, static_cast<uint32_t>(Model().wave[0].size() - 1));
}
WaveDevice Machine::AddWaveIn(std::u16string instanceId) {
    auto lock = Lock();
    Model().wave[1].push_back({std::move(instanceId), false});
    return WaveDevice(1, static_cast<uint32_t>(Model().wave[1].size() - 1));
}
std::vector<WaveEvent> Machine::WaveLog() const {
    auto lock = Lock();
    return Model().waveLog;
}
void Machine::ClearWaveLog() {
    auto lock = Lock();
    Model().waveLog.clear();
}
uint32_t Machine::PingStarts() const {
    auto lock = Lock();
    return Model().pingStarts;
}
size_t Machine::DeviceListenerCount() const {
    auto lock = Lock();
    return Model().deviceListeners.size();
}

uint32_t Machine::UnregistersInsideOwnCallback() const {
    auto lock = Lock();
    return detail::G().selfUnregisters;
}

bool Machine::WaitIdle(std::chrono::milliseconds timeout) { return detail::Dispatcher::Get().WaitIdle(timeout); }

void Machine::Fail(Op op, std::u16string target, int times, int skip, long error) {
    auto& inj = detail::Inj();
    std::lock_guard lock(inj.mutex);
    inj.rules.push_back({op, std::move(target), times, skip, error});
    // Set once the rule is in the list and cleared with the list, both under the mutex, so the
    // flag and the list agree for whoever holds it.
    inj.anyRule.store(true);
}

// A test arms a hold, waits in WaitHeld until a call is parked, does its work and calls
// ReleaseHold. There is one armed hold at a time: a second call replaces one that has not matched
// yet.
void Machine::Hold(Op op, std::u16string target) {
    auto& h = detail::Holds();
    std::lock_guard lock(h.mutex);
    h.armed = true;
    h.anyArmed.store(true);
    h.op = op;
    h.target = std::move(target);
}

bool Machine::WaitHeld(std::chrono::milliseconds timeout) {
    auto& h = detail::Holds();
    std::unique_lock lock(h.mutex);
    // True at once if a call is parked already, false if none arrives in time.
    return h.changed.wait_for(lock, timeout, [&] { return h.waiting > 0; });
}

void Machine::ReleaseHold() {
    auto& h = detail::Holds();
    std::lock_guard lock(h.mutex);
    // Also withdraws a hold that no call has met yet. The new generation frees all parked calls,
    // not just the latest.
    h.armed = false;
    h.anyArmed.store(false);
    ++h.generation;
    h.changed.notify_all();
}

void Machine::ClearFailures() {
    auto& inj = detail::Inj();
    std::lock_guard lock(inj.mutex);
    inj.rules.clear();
    inj.anyRule.store(false);
}

// Adds up the counts of each key with a name that matches, by the same rules as Fail; an empty
// target gives all calls of the operation. Calls made while counting was off are not included.
uint32_t Machine::Calls(Op op, std::u16string_view target) const {
    auto& inj = detail::Inj();
    std::lock_guard lock(inj.mutex);
    const std::u16string t(target);
    uint32_t n = 0;
    for (const auto& [key, count] : inj.calls[static_cast<size_t>(op)]) {
        std::vector<std::u16string> names;
        for (size_t start = 0; start < key.size();) {
            // Found each time, as Fails ends every target with a 0 unit. The key ab, 0, c, 0 gives
            // the names ab and c, and the empty key gives none.
            const size_t end = key.find(u'\0', start);
            names.push_back(key.substr(start, end - start));
            start = end + 1;
        }
        if (detail::MatchesAny(op, t, names)) n += count;
    }
    return n;
}

// Switching counting off keeps the counts gathered so far; ClearCalls empties them and leaves the
// switch alone.
void Machine::CountCalls(bool on) { detail::Inj().counting.store(on); }

void Machine::ClearCalls() {
    auto& inj = detail::Inj();
    std::lock_guard lock(inj.mutex);
    for (auto& counts : inj.calls) counts.clear();
}

std::u16string KeyText(const PropertyKey& key) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string s = u"{";
    auto put = [&](uint64_t v, int digits) {
        // From the highest digit down, with leading zeros: 0x2A in 4 digits is 002A.
        for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 15]);
    };
    const Guid& g = key.fmtid;
    put(g.data1, 8);
    s += u'-';
    put(g.data2, 4);
    s += u'-';
    put(g.data3, 4);
    s += u'-';
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    s += u'-';
    for (int i = 2; i < 8; ++i) put(g.data4[i], 2);
    s += u"},";
    s += ToUtf16(std::to_string(key.pid));
    return s;
}

// ---- PropVariant helpers

PropVariant LpWStr(std::u16string text) {
    PropVariant v;
    v.type = platform::VarType::LpWStr;
    // Set for an empty text as well: the value is present, though it has no characters.
    v.hasPayload = true;
    v.str = std::move(text);
    return v;
}

PropVariant UI4(uint32_t value) {
    PropVariant v;
    v.type = platform::VarType::UI4;
    v.hasPayload = true;
    v.ui4 = value;
    return v;
}

PropVariant Blob(std::vector<uint8_t> bytes) {
    PropVariant v;
    v.type = platform::VarType::Blob;
    v.hasPayload = true;
    v.blob = std::move(bytes);
    return v;
}

// ---- the audio path opened again

namespace detail {

namespace {

// The defaults stand for an endpoint without a readable format. Its 0 channels equal no non-empty
// mask's count, so any pending layout is a change, and it is given 48000 Hz.
struct FormatNow {
    uint16_t channels = 0;
    uint32_t mask = 0;
    uint32_t sampleRate = 48000;
};

// The endpoint's device format as its property holds it (ModelMutex held).
FormatNow CurrentFormatLocked(const EndpointData& ep) {
    FormatNow f;
    for (const auto& [key, value] : ep.properties) {
        if (!(key == platform::kPkeyAudioEngineDeviceFormat) || value.type != platform::VarType::Blob) continue;
        const std::vector<uint8_t>& b = value.blob;
        // Channels and rate end at byte 8; anything shorter is treated as no format.
        if (b.size() < 8) break;
        f.channels = static_cast<uint16_t>(b[2] | b[3] << 8);
        // The top byte is widened before the shift, because as a signed int a value of 0x80 or
        // more would run into the sign bit. The bytes 80 BB 00 00 give 0xBB80, which is 48000.
        f.sampleRate = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<uint32_t>(b[7]) << 24;
        // The mask lies in bytes 20 to 23 and is read only from an extensible format long enough
        // to hold it; otherwise it follows from the channel count.
        const bool extensible = b.size() >= 24 && (b[0] | b[1] << 8) == 0xFFFE;
        f.mask = extensible
                     ? static_cast<uint32_t>(b[20] | b[21] << 8 | b[22] << 16) | static_cast<uint32_t>(b[23]) << 24
                     : UsualMask(f.channels);
        break;
    }
    return f;
}

// The endpoint volume follows the format's channels: a channel that comes
// with the new layout starts at the master level.
std::vector<float> ResizedChannels(std::vector<float> channels, size_t count, float master) {
    // {0.5, 0.4} resized to 4 with master 0.7 becomes {0.5, 0.4, 0.7, 0.7}; resized to 1 it keeps
    // just 0.5.
    channels.resize(count, master);
    return channels;
}

}  // namespace

// Puts the channel layouts asked for on parts into effect. It collects them under the model lock
// and applies them after letting go, because the Endpoint methods used for that lock for
// themselves.
void ReopenAudioPaths() {
    struct Layout {
        std::shared_ptr<EndpointData> ep;
        uint32_t mask;
        FormatNow now;
    };
    std::vector<Layout> changed;
    {
        std::lock_guard lock(ModelMutex());
        for (const auto& ep : Model().endpoints) {
            std::optional<uint32_t> mask;
            for (PartData& p : ep->parts) {
                // If several parts have a pending layout, the last in part order wins. All are
                // cleared, also where the layout is then passed over, so a request is looked at
                // once.
                if (p.pendingChannelConfig) mask = p.pendingChannelConfig;
                p.pendingChannelConfig.reset();
            }
            // A mask that names no speaker gives no format; one the endpoint has already changes nothing.
            if (!mask || *mask == 0 || ep->removed) continue;
            const FormatNow now = CurrentFormatLocked(*ep);
            // One channel per bit of the mask: 0x3F has six bits set and means 6 channels. Both
            // count and mask must agree for the format to stay.
            if (now.channels == std::popcount(*mask) && now.mask == *mask) continue;
            changed.push_back({ep, *mask, now});
        }
    }
    for (const Layout& l : changed) {
        const uint16_t channels = static_cast<uint16_t>(std::popcount(l.mask));
        std::u16string id;
        {
            std::lock_guard lock(ModelMutex());
            id = l.ep->id;
        }
        // On a shared machine the format is the machine's, seen by every
        // process: it changes in the machine's file, from where every process
        // (this one included) takes it up and reports it.
        if (OnSharedMachine() && ChangeSharedMachine([&](file::MachineDesc& m) {
                file::EndpointDesc* e = m.Find(id);
                // An endpoint that the machine's file does not list is left as it is.
                if (!e) return;
                // Starts from the format in the file, so what is not set below, such as the sample
                // rate, is kept.
                file::FormatDesc f = e->format.value_or(file::FormatDesc{});
                f.channels = channels;
                f.channelMask = l.mask;
                e->format = f;
                if (e->volume) e->volume->channels = ResizedChannels(e->volume->channels, channels, e->volume->master);
            }))
            continue;
        Endpoint ep(l.ep);
        ep.DeviceFormat(channels, l.mask, l.now.sampleRate);
        bool present;
        {
            std::lock_guard lock(ModelMutex());
            // Asked first because Volume would make a control present on an endpoint that has
            // none.
            present = l.ep->volume.present;
        }
        // The getters and Volume lock one after the other, not together. Master and mute keep
        // their values, and listeners hear of it only if the channel list really changed.
        if (present) ep.Volume(ep.Master(), ep.Muted(), ResizedChannels(ep.Channels(), channels, ep.Master()));
    }
}

}  // namespace detail

}  // namespace orvo::sim
