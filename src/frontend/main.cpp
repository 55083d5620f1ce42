// Korim's entry point.
#include "platform/host.h"
#include "services/log.h"

int main() {
    makeDirectory("logs");
    if (openEmuLog() != 0) return 1;
    closeEmuLog();
    return 0;
}
