// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZipLibrary.h"

#include "core/RuntimeLibrary.h"

#include <memory>

namespace {

struct Opened {
    std::unique_ptr<ZipLibrary> library;
    QString problem;
};

Opened openLibrary(const char* soname)
{
    Opened out;
    RuntimeLibrary so(soname, "zip");
    auto lib = std::make_unique<ZipLibrary>();
#define ZM_ZIP_RESOLVE(name) so.resolve(lib->name, #name);
    ZM_ZIP_FUNCTIONS(ZM_ZIP_RESOLVE)
#undef ZM_ZIP_RESOLVE
    if (so.keep())
        out.library = std::move(lib);
    else
        out.problem = so.problem();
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
