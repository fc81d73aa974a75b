// The help texts of orvoctl and its commands.
#pragma once

namespace orvoctl {

const char* GeneralHelp();
// The text for one command; the general one for an unknown name.
const char* CommandHelp(const char* command);

}  // namespace orvoctl
