// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <memory>

// A shared library opened at run time, for the libraries most runs never need (each maps
// megabytes of its own dependencies): its functions are looked up by name into a table of
// pointers, and once every one is found the library stays open for the process's life.
class RuntimeLibrary {
public:
    // Opens soname (a file name the dynamic loader looks up, or a path) with its symbols kept
    // to itself (RTLD_LOCAL). what names the library in the problems ("sound", "zip").
    RuntimeLibrary(const char* soname, const char* what);
    // Closes the library unless it was kept.
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // Looks name up into fn; a missing one leaves fn null and is the problem.
    template <typename Fn>
    void resolve(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(lookup(name));
    }
    // True when the library opened and every lookup found its function: it is then never
    // closed. Otherwise problem() says why, in a few words for the log.
    bool keep();
    const QString& problem() const { return m_problem; }

private:
    void* lookup(const char* name);
    void* m_handle = nullptr;
    QString m_what;
    QString m_problem;
    bool m_kept = false;
};

// Opens soname and fills a table of its functions (a struct of function pointers) with
// fill(library, table): the table, kept with the library for the process's life, or nullptr
// with *problem saying why.
template <typename Table, typename Fill>
const Table* OpenFunctionTable(const char* soname, const char* what, Fill fill, QString* problem)
{
    RuntimeLibrary library(soname, what);
    auto table = std::make_unique<Table>();
    fill(library, *table);
    if (!library.keep()) {
        if (problem)
            *problem = library.problem();
        return nullptr;
    }
    return table.release();
}
