// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZipLibrary.h"

#include "core/RuntimeLibrary.h"

namespace {
// Fills tables of libzip functions at run time, resolving each listed name into the member of that
// name.
void fill(RuntimeLibrary& so, ZipLibrary& lib)
{
#define ZM_ZIP_RESOLVE(name) so.resolve(lib.name, #name);
    ZM_ZIP_FUNCTIONS(ZM_ZIP_RESOLVE)
#undef ZM_ZIP_RESOLVE
}
} // namespace

const ZipLibrary* ZipLibrary::system(QString* problem)
{
    // Kept with the table because opening runs once: after a failure, later calls report this same
    // reason without retrying.
    static QString why;
    static const ZipLibrary* const lib = OpenFunctionTable<ZipLibrary>("libzip.so.4", "zip", fill, &why);
    if (!lib && problem)
        *problem = why;
    return lib;
}

const ZipLibrary* ZipLibrary::openAt(const char* soname, QString* problem)
{
    return OpenFunctionTable<ZipLibrary>(soname, "zip", fill, problem);
}
