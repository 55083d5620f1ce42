// Dynamic libraries (plug-ins are 32-bit .so files).
#pragma once

// A path without a folder names a file in the working folder.
void* libOpen(const char* path);
void* libSymbol(void* handle, const char* name);
// Once after a failure, else null: the translated "Error Loading Symbol" after
// a failed libSymbol, the system's reason after a failed libOpen.
const char* libError();
void libClose(void* handle);
