// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RuntimeLibrary.h"

#include <dlfcn.h>

// Opens a library with dlopen and keeps the first failure in m_problem; keep() succeeds only while
// that is empty, and the destructor then skips dlclose.
RuntimeLibrary::RuntimeLibrary(const char* soname, const char* what) : m_what(QLatin1String(what))
{
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        m_problem = QStringLiteral("no %1 library (%2)").arg(m_what, QString::fromLocal8Bit(why ? why : soname));
    }
}

RuntimeLibrary::~RuntimeLibrary()
{
    if (m_handle && !m_kept)
        ::dlclose(m_handle);
}

void* RuntimeLibrary::lookup(const char* name)
{
    // After a failed open the constructor's message stands, so lookups return null without
    // replacing it.
    if (!m_handle)
        return nullptr;
    void* fn = ::dlsym(m_handle, name);
    if (!fn && m_problem.isEmpty())
        m_problem = QStringLiteral("the %1 library lacks %2").arg(m_what, QLatin1String(name));
    return fn;
}

bool RuntimeLibrary::keep()
{
    m_kept = m_handle && m_problem.isEmpty();
    return m_kept;
}
