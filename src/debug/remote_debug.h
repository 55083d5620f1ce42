// The remote-debugging server's dialogs, as the main window's Debug menu uses them.
#pragma once

#include "debug/deci2_server.h"
