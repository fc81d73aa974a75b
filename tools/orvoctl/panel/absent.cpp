// orvoctl built without the HTTP library: the command says so.
#include "../tool.h"

namespace orvoctl {

int CmdPanel(const std::vector<std::string>&) {
    Fail(kExitNotBuilt,
         "this orvoctl was built without the panel: the build found no single-header cpp-httplib when it was "
         "configured (tools/orvoctl/panel/get-http-library.sh puts it in place; then configure again)");
}

}  // namespace orvoctl
