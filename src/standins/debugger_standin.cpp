// Stand-in for the debugger's editing state; replaced by the debugger/monitor screens.
#include "standins/standins.h"

bool debuggerLeaveBreakpointEditing() { return false; }
