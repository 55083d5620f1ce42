// Dynamic libraries (plug-ins are 32-bit .so files).
#pragma once

// A path without a folder names a file in the working folder.
void* libOpen(const char* path);
void* libSymbol(void* handle, const char* name);
// The translated "Error Loading Symbol" once after a failed libSymbol, else null.
const char* libError();
void libClose(void* handle);
