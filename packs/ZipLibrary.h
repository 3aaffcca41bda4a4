// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <zip.h>

// The zip library opened at run time, the first time an archive is imported or written: the
// running app imports a pack rarely, and the library links OpenSSL's libcrypto (for encrypted
// archives) and three compressors, more than a megabyte of resident memory for the whole run
// otherwise. Each member is the library's function of the same name.
#define ZM_ZIP_FUNCTIONS(X)                                                                                \
    X(zip_close) X(zip_discard) X(zip_error_code_zip) X(zip_error_fini) X(zip_error_init_with_code)         \
        X(zip_error_strerror) X(zip_fclose) X(zip_fdopen) X(zip_file_add) X(zip_file_get_error)            \
            X(zip_file_get_external_attributes) X(zip_fopen_index) X(zip_fread) X(zip_get_error)           \
                X(zip_get_name) X(zip_get_num_entries) X(zip_open) X(zip_set_file_compression)             \
                    X(zip_source_file) X(zip_source_free) X(zip_stat_index) X(zip_stat_init)

struct ZipLibrary {
#define ZM_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
    ZM_ZIP_FUNCTIONS(ZM_ZIP_MEMBER)
#undef ZM_ZIP_MEMBER

    // The system's library (libzip.so.4), opened once for the process's life and kept open.
    // nullptr when it cannot be opened or lacks a function; *problem then says why. Safe to
    // call from any thread.
    static const ZipLibrary* system(QString* problem);
    // The library at soname (a file name the dynamic loader looks up, or a path), opened anew:
    // for tests. Never closed.
    static const ZipLibrary* openAt(const char* soname, QString* problem);
};
