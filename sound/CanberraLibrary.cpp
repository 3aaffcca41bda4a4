// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/CanberraLibrary.h"

#include <dlfcn.h>
#include <memory>

namespace {

struct Opened {
    std::unique_ptr<CanberraLibrary> library;
    QString problem;
};

Opened openLibrary(const char* soname)
{
    Opened out;
    // RTLD_LOCAL: its symbols serve only these pointers, never another library's lookups.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        out.problem = QStringLiteral("no sound library (%1)").arg(QString::fromLocal8Bit(why ? why : soname));
        return out;
    }
    auto lib = std::make_unique<CanberraLibrary>();
    bool complete = true;
    const auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
        if (!fn && complete) {
            complete = false;
            out.problem = QStringLiteral("the sound library lacks %1").arg(QLatin1String(name));
        }
    };
    resolve(lib->create, "ca_context_create");
    resolve(lib->destroy, "ca_context_destroy");
    resolve(lib->setDriver, "ca_context_set_driver");
    resolve(lib->changeProps, "ca_context_change_props");
    resolve(lib->open, "ca_context_open");
    resolve(lib->cache, "ca_context_cache");
    resolve(lib->play, "ca_context_play");
    resolve(lib->strerror, "ca_strerror");
    if (!complete) {
        ::dlclose(handle);
        return out;
    }
    out.library = std::move(lib);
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
