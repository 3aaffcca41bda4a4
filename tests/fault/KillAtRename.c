// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a process under test: the process kills itself with SIGKILL at the moment
// it would rename a path containing $ZM_KILL_AT_RENAME, as a crash or a power cut would
// stop it, with no chance to clean up.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* marker = getenv("ZM_KILL_AT_RENAME");
    if (marker && *marker && strstr(from, marker))
        raise(SIGKILL);
    return real(from, to);
}
