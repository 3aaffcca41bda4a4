// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <canberra.h>

// libcanberra opened at run time, the first time a knock is set up: with Sound off (the
// default) neither the library nor the codecs and databases it links are ever mapped into
// the process. Only the functions the knock uses are resolved.
struct CanberraLibrary {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_set_driver) setDriver = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_cache) cache = nullptr;
    decltype(&ca_context_play) play = nullptr;
    decltype(&ca_strerror) strerror = nullptr;

    // The library of the system (libcanberra.so.0), opened once for the process's life and
    // kept open: a context may outlive any one player. nullptr when it cannot be opened or
    // lacks a function; *problem then says why, in a few words for the log. Safe to call from
    // any thread.
    static const CanberraLibrary* system(QString* problem);
    // The library at soname (a file name the dynamic loader looks up, or a path), opened
    // anew: for tests. Never closed.
    static const CanberraLibrary* openAt(const char* soname, QString* problem);
};
