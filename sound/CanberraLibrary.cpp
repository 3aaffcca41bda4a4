// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/CanberraLibrary.h"

#include "core/RuntimeLibrary.h"

namespace {
void fill(RuntimeLibrary& so, CanberraLibrary& lib)
{
    so.resolve(lib.create, "ca_context_create");
    so.resolve(lib.destroy, "ca_context_destroy");
    so.resolve(lib.setDriver, "ca_context_set_driver");
    so.resolve(lib.changeProps, "ca_context_change_props");
    so.resolve(lib.open, "ca_context_open");
    so.resolve(lib.cache, "ca_context_cache");
    so.resolve(lib.play, "ca_context_play");
    so.resolve(lib.strerror, "ca_strerror");
}
} // namespace

const CanberraLibrary* CanberraLibrary::system(QString* problem)
{
    // Opened once, by whichever thread first sets up a knock (the retries run on a thread of
    // their own); a library that cannot be opened is not looked for again in this run.
    static QString why;
    static const CanberraLibrary* const lib =
        OpenFunctionTable<CanberraLibrary>("libcanberra.so.0", "sound", fill, &why);
    if (!lib && problem)
        *problem = why;
    return lib;
}

const CanberraLibrary* CanberraLibrary::openAt(const char* soname, QString* problem)
{
    return OpenFunctionTable<CanberraLibrary>(soname, "sound", fill, problem);
}
