// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a process under test: the process kills itself with SIGKILL at the moment
// it would rename a path containing $ZM_KILL_AT_RENAME, or unlink one containing
// $ZM_KILL_AT_UNLINK, as a crash or a power cut would stop it, with no chance to clean up.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static void killAt(const char* variable, const char* path)
{
    const char* marker = getenv(variable);
    if (marker && *marker && path && strstr(path, marker))
        raise(SIGKILL);
}

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    killAt("ZM_KILL_AT_RENAME", from);
    return real(from, to);
}

// The C library's remove() does not go through the exported unlink, so each is its own.
int unlink(const char* path)
{
    static int (*real)(const char*);
    if (!real)
        real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    killAt("ZM_KILL_AT_UNLINK", path);
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    static int (*real)(int, const char*, int);
    if (!real)
        real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    killAt("ZM_KILL_AT_UNLINK", path);
    return real(dirfd, path, flags);
}

int remove(const char* path)
{
    static int (*real)(const char*);
    if (!real)
        real = (int (*)(const char*))dlsym(RTLD_NEXT, "remove");
    killAt("ZM_KILL_AT_UNLINK", path);
    return real(path);
}
