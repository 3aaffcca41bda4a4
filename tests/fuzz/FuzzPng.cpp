// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG loader on arbitrary bytes: it decides with one of its codes, never inflates past
// what the header promises, and an image it returns has the size the header states.
#include "packs/PngProbe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ZBErrorInfo error;
    const QImage image = ZBDecodePNGData(bytes, &error);
    if (image.isNull()) {
        if (error.code < 20 || error.code > 22)
            __builtin_trap();
    } else {
        const ImageProbe probe = ProbeImageData(bytes);
        if (image.width() != probe.width || image.height() != probe.height || image.width() > 2048
            || image.height() > 2048)
            __builtin_trap();
    }
    return 0;
}
