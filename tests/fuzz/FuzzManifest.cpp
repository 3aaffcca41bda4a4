// SPDX-License-Identifier: GPL-3.0-or-later
// Manifest validation, and the name rule on arbitrary bytes.
#include "packs/ZBAppearancePackStore.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QSet<QString> declared;
    ZBErrorInfo error;
    ZBAppearancePack record;
    QString preview;
    if (ZBAppearancePackStore::validateManifestData(bytes, &declared, &error, &record, &preview)) {
        // A manifest that passes keeps every promise the drawing relies on.
        if (record.layers.empty() || record.layers.size() > 6 || !declared.contains(preview))
            __builtin_trap();
        for (const ZBLayer& l : record.layers) {
            if (l.keyframes.empty() || l.keyframes.size() > 8 || l.frame[1] + l.frame[3] > 170)
                __builtin_trap();
            for (size_t i = 1; i < l.keyframes.size(); ++i)
                if (l.keyframes[i].t < l.keyframes[i - 1].t)
                    __builtin_trap();
        }
    } else if (error.code < 32 || error.code > 36) {
        __builtin_trap();
    }
    (void)ZBIsSafeArchiveName(QString::fromUtf8(bytes));
    return 0;
}
