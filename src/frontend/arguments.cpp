#include "services/frontend_hooks.h"

// The guest command line, edited by the program-arguments dialog.
char programArguments[256] = "ez.m2v";
