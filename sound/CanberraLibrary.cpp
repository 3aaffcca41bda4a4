// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/CanberraLibrary.h"

#include "core/RuntimeLibrary.h"

#include <memory>

namespace {

struct Opened {
    std::unique_ptr<CanberraLibrary> library;
    QString problem;
};

Opened openLibrary(const char* soname)
{
    Opened out;
    RuntimeLibrary so(soname, "sound");
    auto lib = std::make_unique<CanberraLibrary>();
    so.resolve(lib->create, "ca_context_create");
    so.resolve(lib->destroy, "ca_context_destroy");
    so.resolve(lib->setDriver, "ca_context_set_driver");
    so.resolve(lib->changeProps, "ca_context_change_props");
    so.resolve(lib->open, "ca_context_open");
    so.resolve(lib->cache, "ca_context_cache");
    so.resolve(lib->play, "ca_context_play");
    so.resolve(lib->strerror, "ca_strerror");
    if (so.keep())
        out.library = std::move(lib);
    else
        out.problem = so.problem();
    return out;
}

} // namespace

const CanberraLibrary* CanberraLibrary::system(QString* problem)
{
    // Opened once, by whichever thread first sets up a knock (the retries run on a thread of
    // their own); a library that cannot be opened is not looked for again in this run.
    static const Opened opened = openLibrary("libcanberra.so.0");
    if (!opened.library && problem)
        *problem = opened.problem;
    return opened.library.get();
}

const CanberraLibrary* CanberraLibrary::openAt(const char* soname, QString* problem)
{
    Opened opened = openLibrary(soname);
    if (!opened.library && problem)
        *problem = opened.problem;
    return opened.library.release();
}
