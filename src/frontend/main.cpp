// Korim's entry point; start-up itself lives in startup.cpp, where tests reach it.
#include "frontend/startup.h"

int main() {
    return WinMain(startupShowNormal);
}
