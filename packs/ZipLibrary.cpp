// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZipLibrary.h"

#include <dlfcn.h>
#include <memory>

namespace {

struct Opened {
    std::unique_ptr<ZipLibrary> library;
    QString problem;
};

Opened openLibrary(const char* soname)
{
    Opened out;
    // RTLD_LOCAL: its symbols serve only these pointers, never another library's lookups.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        out.problem = QStringLiteral("no zip library (%1)").arg(QString::fromLocal8Bit(why ? why : soname));
        return out;
    }
    auto lib = std::make_unique<ZipLibrary>();
    QString missing;
#define ZM_ZIP_RESOLVE(name)                                                                               \
    lib->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                              \
    if (!lib->name && missing.isEmpty())                                                                   \
        missing = QLatin1String(#name);
    ZM_ZIP_FUNCTIONS(ZM_ZIP_RESOLVE)
#undef ZM_ZIP_RESOLVE
    if (!missing.isEmpty()) {
        out.problem = QStringLiteral("the zip library lacks %1").arg(missing);
        ::dlclose(handle);
        return out;
    }
    out.library = std::move(lib);
    return out;
}

} // namespace

const ZipLibrary* ZipLibrary::system(QString* problem)
{
    static const Opened opened = openLibrary("libzip.so.4");
    if (!opened.library && problem)
        *problem = opened.problem;
    return opened.library.get();
}

const ZipLibrary* ZipLibrary::openAt(const char* soname, QString* problem)
{
    Opened opened = openLibrary(soname);
    if (!opened.library && problem)
        *problem = opened.problem;
    return opened.library.release();
}
