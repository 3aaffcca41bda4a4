// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a process under test: every socketpair() fails as it does when the process
// has no file descriptors left (EMFILE).
#include <errno.h>
#include <sys/socket.h>

int socketpair(int domain, int type, int protocol, int sv[2])
{
    (void)domain;
    (void)type;
    (void)protocol;
    (void)sv;
    errno = EMFILE;
    return -1;
}
