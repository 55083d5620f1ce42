// Save-state files: the whole machine and the plug-ins' blocks.
#pragma once

// Writes the machine's state to path; 0, or -1 when the file cannot be
// created or a plug-in's freeze fails.
int SaveState(const char* path);
// Reads a state written by SaveState into the machine; 0, or -1 on failure.
// Drops every translation of the EE and IOP back ends afterwards.
int LoadState(const char* path);
