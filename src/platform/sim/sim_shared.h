// The shared simulated machine: one machine for every process that uses the
// same state directory, as the audio service is one for every process on
// Windows.
//
// Which machine a process starts on is decided once, when the library first
// creates its device enumerator:
//   ORVO_SIM_MACHINE=empty      an empty machine of this process only (what a
//                               test builds on through sim::Machine)
//   ORVO_SIM_MACHINE=default    the shared machine, started from the embedded
//                               default machine when none is running
//   ORVO_SIM_MACHINE=<file>     the shared machine, started from that machine
//                               file when none runs or the running one came
//                               from elsewhere
//   unset                       the shared machine running in the state
//                               directory if there is one; else, when
//                               ORVO_SIM_DIR is not set either, the shared
//                               default machine; else an empty machine of this
//                               process (tests set ORVO_SIM_DIR and nothing else)
//
// A shared machine lives in $ORVO_SIM_DIR/machine.json (the machine file
// format, with a "generation" that every change raises), changed under an
// exclusive flock of $ORVO_SIM_DIR/machine.lock and replaced by a rename. A
// change is announced by a datagram to every socket in $ORVO_SIM_DIR/machine.d/;
// each process then reads the file and applies what changed through the
// machine's own calls, so its listeners hear of it on the notification thread.
// Changes the library makes (volume, mute, control values) go the other way:
// into the file, and from there to the other processes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvo::sim {
namespace file {
struct MachineDesc;
}

namespace detail {

// Starts this process on its machine (once; later calls do nothing).
void StartMachine();
// True when this process runs on a shared machine (one that lives in a file
// for every process), false for a machine of its own.
bool OnSharedMachine();
// True when the machine this process was to start on was refused (a machine
// file that cannot be read, parsed or validated, or a shared machine whose
// state file cannot be read): the process then has no machine.
bool MachineRefused();
// A value the machine supplies for an environment variable that is not set:
// "ProgramData" on a shared machine, where the generated presets live.
bool DefaultEnvironment(std::u16string_view name, std::u16string& out);
// Changes the shared machine as another process would (`orvoctl sim` does the
// same): under the machine's lock, with its generation raised, announced to
// every process of the machine, this one included. False when there is no
// shared machine file to change.
bool ChangeSharedMachine(const std::function<void(file::MachineDesc&)>& change);

}  // namespace detail
}  // namespace orvo::sim
