// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/LibinputLibrary.h"

#include "core/Logging.h"
#include "core/RuntimeLibrary.h"

#include <memory>

namespace {
// Fills a table of function pointers from two libraries opened at run time. The header's macro
// lists expand to one resolve() per member, so a name added there is looked up here too. A problem
// with either library gives null, never a partly filled table.
const LibinputLibrary* open(QString* problem)
{
    RuntimeLibrary input("libinput.so.10", "input");
    RuntimeLibrary devices("libudev.so.1", "udev");
    auto lib = std::make_unique<LibinputLibrary>();
#define ZM_LIBINPUT_RESOLVE(name) input.resolve(lib->name, #name);
    ZM_LIBINPUT_FUNCTIONS(ZM_LIBINPUT_RESOLVE)
#undef ZM_LIBINPUT_RESOLVE
#define ZM_UDEV_RESOLVE(name) devices.resolve(lib->name, #name);
    ZM_UDEV_FUNCTIONS(ZM_UDEV_RESOLVE)
#undef ZM_UDEV_RESOLVE
    if (!input.problem().isEmpty() || !devices.problem().isEmpty()) {
        *problem = !input.problem().isEmpty() ? input.problem() : devices.problem();
        // Opened once per run: said once, though the permission poll asks every 2 s.
        qCWarning(lcInput).noquote() << "cannot read the input devices:" << *problem;
        return nullptr;
    }
    input.keep();
    devices.keep();
    return lib.release();
}
} // namespace

const LibinputLibrary* LibinputLibrary::system(QString* problem)
{
    static QString why;
    // Runs open() once even when threads race; a failure is kept as well. why comes first because
    // open() writes to it.
    static const LibinputLibrary* const lib = open(&why);
    if (!lib && problem)
        *problem = why;
    return lib;
}
