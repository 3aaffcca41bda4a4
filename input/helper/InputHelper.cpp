// SPDX-License-Identifier: GPL-3.0-or-later
// zorbel-input-helper: reads the input devices of seat0 as root, so that Zorbel Merit can
// count on a Wayland session without its user joining the group "input" (which would let
// every program the user runs read every keystroke). Started by the app through pkexec; the
// polkit action org.zorbel.Merit.input-helper lets the person at the seat do that without a
// password.
//
// It hands over less than any other way of reading the devices: one byte per counted event
// and nothing else (the records are described in HelperProtocol.h). Key codes are looked at
// only to leave modifier keys out and to know which held key repeats; they never leave this
// process. Started by pkexec, it serves the user named by PKEXEC_UID and counts only while a
// session of that user is the active one on seat0: what another user types after switching
// to their own session on the same screen is not handed over.
//
// It reads the keyboard's repeat delay and interval from its standard input, and ends when
// its standard input reaches end of file or its standard output closes (the app quit or
// died). It runs no other program, reads no file of the user and listens on nothing; the
// only socket it has is libinput's netlink socket to udev, through which it learns of
// devices plugged in or removed (which session is in front it reads from logind's files
// under /run/systemd, through an inotify descriptor).
//
// Built a second time as zorbel-input-helper-injected (ZM_INPUT_HELPER_INJECTED) for the tests:
// that build takes its events from file descriptor 3 instead of libinput, on a clock that
// the injected events move (a line of the pseudo-type kSeatEvent tells which user's session
// became the active one), and is never installed.
#include "input/EventKinds.h"
#include "input/KeyRepeater.h"
#include "input/helper/HelperProtocol.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libinput.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#ifndef ZM_INPUT_HELPER_INJECTED
#include <libudev.h>
#include <systemd/sd-login.h>
#endif

namespace {

namespace P = InputHelperProtocol;

constexpr const char* kName = "zorbel-input-helper";
// Not a libinput event: the user whose session is now the active one on seat0 (uid in code).
[[maybe_unused]] constexpr int kSeatEvent = -1;

// One input event, as much of it as counting needs.
struct Event {
    int type = 0; // enum libinput_event_type
    int64_t timeMs = 0; // CLOCK_MONOTONIC
    uint32_t code = 0; // key code (keyboard events only)
    bool pressed = false; // key or button pressed (not released)
    uint32_t seatKeyCount = 0; // how many devices of the seat hold this key down now
};

[[maybe_unused]] int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Turns events into records on the output. False from any call: the output is gone.
class Counter {
public:
    explicit Counter(int out) : m_out(out) { m_repeater.setSettings(KeyRepeatSettings::defaults()); }

    bool ready() { return put(P::kReady, 1); }

    // Whether events are handed over now: not while another user's session is in front. A
    // key held across the switch stops repeating.
    void setForwarding(bool forwarding)
    {
        m_forwarding = forwarding;
        if (!forwarding)
            m_repeater.releaseAll();
    }

    void setRepeat(const P::RepeatCommand& command)
    {
        KeyRepeatSettings s = KeyRepeatSettings::defaults();
        s.enabled = command.enabled;
        s.delayMs = command.delayMs;
        s.intervalMs = command.intervalMs;
        m_repeater.setSettings(s);
    }

    // The repeats due by nowMs (at most a second's worth after a stall).
    bool repeatsUpTo(int64_t nowMs) { return put(P::kKey, m_repeater.takeDue(nowMs)); }
    int64_t nextRepeatMs() const { return m_repeater.nextDueMs(); }

    bool event(const Event& e)
    {
        if (!repeatsUpTo(e.timeMs))
            return false;
        if (!m_forwarding)
            return true;
        bool modifier = false;
        if (e.type == LIBINPUT_EVENT_KEYBOARD_KEY) {
            modifier = IsEvdevModifierKey(e.code);
            // Keys are counted seat-wide for repeating: the same key held on two keyboards
            // repeats once and stops when the last lets go. Modifiers never repeat, and
            // pressing one leaves the held key repeating, as the X server does it.
            const uint32_t key = e.code + 8;
            if (e.pressed && e.seatKeyCount == 1 && !modifier)
                m_repeater.press(key, true, e.timeMs);
            else if (!e.pressed && e.seatKeyCount == 0)
                m_repeater.release(key);
        }
        const char record = P::RecordFor(ClassifyLibinputEvent(e.type, e.pressed, modifier));
        return record == 0 || put(record, 1);
    }

private:
    bool put(char record, int count)
    {
        char buf[256];
        while (count > 0) {
            const int n = count < int(sizeof buf) ? count : int(sizeof buf);
            std::memset(buf, record, size_t(n));
            for (int done = 0; done < n;) {
                const ssize_t w = ::write(m_out, buf + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                done += int(w);
            }
            count -= n;
        }
        return true;
    }

    int m_out;
    KeyRepeater m_repeater;
    bool m_forwarding = true;
};

#ifdef ZM_INPUT_HELPER_INJECTED

// The tests' event source: lines "time_us type code state seat_key_count" on fd 3, with the
// libinput event type and the key code as numbers, state 1 for pressed. Time is the events'
// own: it stands still between them.
class EventSource {
public:
    static constexpr int kFd = 3;
    bool open() { return fcntl(kFd, F_GETFD) != -1; }
    int fd() const { return m_fd; }
    // The events read now; false on a read error.
    bool read(std::vector<Event>& out)
    {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        if (n == 0) {
            ::close(m_fd);
            m_fd = -1; // the stream ended: time stops, the helper goes on as usual
            return true;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                m_line.push_back(buf[i]);
                continue;
            }
            Event e;
            unsigned long long us = 0;
            unsigned state = 0;
            if (std::sscanf(m_line.c_str(), "%llu %d %" SCNu32 " %u %" SCNu32, &us, &e.type, &e.code, &state,
                            &e.seatKeyCount)
                == 5) {
                e.timeMs = int64_t(us / 1000);
                e.pressed = state == 1;
                out.push_back(e);
            } else {
                std::fprintf(stderr, "%s: unreadable injected event \"%s\"\n", kName, m_line.c_str());
            }
            m_line.clear();
        }
        return true;
    }
    // No time passes but the events': repeats come only as the stream moves the clock.
    static int64_t now() { return -1; }

private:
    int m_fd = kFd;
    std::string m_line;
};

#else

int openRestricted(const char* path, int flags, void*)
{
    // Read only: the helper observes, it never grabs a device or writes to one.
    const int fd = ::open(path, (flags & ~(O_RDWR | O_WRONLY)) | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void closeRestricted(int fd, void*)
{
    ::close(fd);
}

const libinput_interface kInterface = {openRestricted, closeRestricted};

// libinput on seat0 through udev, which also reports devices plugged in and removed.
class EventSource {
public:
    ~EventSource()
    {
        if (m_li)
            libinput_unref(m_li);
        if (m_udev)
            udev_unref(m_udev);
    }
    bool open()
    {
        m_udev = udev_new();
        if (!m_udev)
            return false;
        m_li = libinput_udev_create_context(&kInterface, nullptr, m_udev);
        if (!m_li || libinput_udev_assign_seat(m_li, "seat0") != 0)
            return false;
        m_fd = libinput_get_fd(m_li);
        return true;
    }
    int fd() const { return m_fd; }
    bool read(std::vector<Event>& out)
    {
        if (libinput_dispatch(m_li) != 0)
            return false;
        while (libinput_event* ev = libinput_get_event(m_li)) {
            Event e;
            e.type = libinput_event_get_type(ev);
            e.timeMs = monotonicMs();
            if (e.type == LIBINPUT_EVENT_KEYBOARD_KEY) {
                libinput_event_keyboard* k = libinput_event_get_keyboard_event(ev);
                e.timeMs = int64_t(libinput_event_keyboard_get_time_usec(k) / 1000);
                e.code = libinput_event_keyboard_get_key(k);
                e.pressed = libinput_event_keyboard_get_key_state(k) == LIBINPUT_KEY_STATE_PRESSED;
                e.seatKeyCount = libinput_event_keyboard_get_seat_key_count(k);
            } else if (e.type == LIBINPUT_EVENT_POINTER_BUTTON) {
                libinput_event_pointer* p = libinput_event_get_pointer_event(ev);
                e.timeMs = int64_t(libinput_event_pointer_get_time_usec(p) / 1000);
                e.pressed = libinput_event_pointer_get_button_state(p) == LIBINPUT_BUTTON_STATE_PRESSED;
            } else if (e.type == LIBINPUT_EVENT_DEVICE_ADDED) {
                // A tap on a touchpad is the click it stands for; tapping is off in a fresh
                // context (this context's setting only: the desktop's own is untouched).
                libinput_device* d = libinput_event_get_device(ev);
                if (libinput_device_config_tap_get_finger_count(d) > 0)
                    libinput_device_config_tap_set_enabled(d, LIBINPUT_CONFIG_TAP_ENABLED);
            }
            libinput_event_destroy(ev);
            out.push_back(e);
        }
        return true;
    }
    static int64_t now() { return monotonicMs(); }

private:
    udev* m_udev = nullptr;
    libinput* m_li = nullptr;
    int m_fd = -1;
};

#endif

#ifdef ZM_INPUT_HELPER_INJECTED

// The tests tell which session is in front through the event stream.
class SeatWatch {
public:
    explicit SeatWatch(std::optional<uid_t> served) : m_served(served) { }
    bool open() { return true; }
    int fd() const { return -1; }
    void changed() { }
    // Served by no one in particular (root itself started it): every event counts. Otherwise
    // nothing counts until the stream says whose session is active.
    bool forwarding() const { return !m_served || m_active == m_served; }
    void setActive(uid_t uid) { m_active = uid; }

private:
    std::optional<uid_t> m_served;
    std::optional<uid_t> m_active;
};

#else

// Which user's session is the active one on seat0, as logind records it under /run/systemd
// (read through an inotify descriptor, no socket).
class SeatWatch {
public:
    explicit SeatWatch(std::optional<uid_t> served) : m_served(served) { }
    ~SeatWatch()
    {
        if (m_monitor)
            sd_login_monitor_unref(m_monitor);
    }
    // False without logind's records: no session of the user could ever be known to be in
    // front, so the helper would count nothing (pkexec's "active session" rule needs logind
    // too). It then ends before it says it is ready, rather than pretend to count.
    bool open()
    {
        if (!m_served)
            return true;
        if (sd_login_monitor_new("seat", &m_monitor) < 0) {
            m_monitor = nullptr;
            return false;
        }
        read();
        return true;
    }
    int fd() const { return m_monitor ? sd_login_monitor_get_fd(m_monitor) : -1; }
    void changed()
    {
        sd_login_monitor_flush(m_monitor);
        read();
    }
    // Served by no one in particular (root itself started it): every event counts.
    bool forwarding() const { return !m_served || m_active == m_served; }
    void setActive(uid_t) { }

private:
    void read()
    {
        uid_t uid = 0;
        // No active session known (none, or no logind): nobody is served.
        if (sd_seat_get_active("seat0", nullptr, &uid) >= 0)
            m_active = uid;
        else
            m_active.reset();
    }
    std::optional<uid_t> m_served;
    std::optional<uid_t> m_active;
    sd_login_monitor* m_monitor = nullptr;
};

#endif

// Only root reads every device: through pkexec (which sets PKEXEC_UID to the user it serves)
// or root itself. A PKEXEC_UID that is not a plain number is refused: pkexec never sets one.
bool allowedToRun(std::optional<uid_t>* served)
{
    if (::getuid() != 0 || ::geteuid() != 0) {
        std::fprintf(stderr,
                     "%s: refusing to start: run neither through pkexec nor by root. Zorbel Merit starts "
                     "it through pkexec when it needs it.\n",
                     kName);
        return false;
    }
    if (const char* uid = std::getenv("PKEXEC_UID")) {
        const size_t len = std::strlen(uid);
        const unsigned long long value = std::strtoull(uid, nullptr, 10);
        if (len == 0 || len > 10 || std::strspn(uid, "0123456789") != len || value >= uid_t(-1)) {
            std::fprintf(stderr, "%s: refusing to start: PKEXEC_UID is not a user id\n", kName);
            return false;
        }
        *served = uid_t(value);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    (void)argv;
    std::optional<uid_t> served;
    if (!allowedToRun(&served))
        return 126;
    if (argc > 1) {
        std::fprintf(stderr, "%s: takes no arguments; Zorbel Merit starts it through pkexec\n", kName);
        return 2;
    }
    // A closed output is seen as a failed write, not as a signal that ends the process unseen.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing inherited beyond the three standard streams (and the tests' event stream).
#ifdef ZM_INPUT_HELPER_INJECTED
    ::close_range(4, ~0U, 0);
#else
    ::close_range(3, ~0U, 0);
#endif
    // It never starts another program, and nothing it could exec gains privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::umask(077);
    if (::chdir("/") != 0)
        return 1;

    EventSource source;
    if (!source.open()) {
        std::fprintf(stderr, "%s: cannot read the input devices of seat0\n", kName);
        return 1;
    }
    SeatWatch seat(served);
    if (!seat.open()) {
        std::fprintf(stderr, "%s: cannot follow the sessions of seat0 (no logind records)\n", kName);
        return 1;
    }
    Counter counter(STDOUT_FILENO);
    counter.setForwarding(seat.forwarding());
    if (!counter.ready())
        return 0;

    P::LineReader lines;
    std::vector<Event> events;
    for (;;) {
        int timeout = -1;
        const int64_t due = counter.nextRepeatMs();
        const int64_t now = EventSource::now();
        if (due >= 0 && now >= 0)
            timeout = int(due > now ? due - now : 0);
        // The output is watched for errors only: a pipe whose reader has gone reports one.
        // Unused entries have descriptor -1, which poll skips.
        pollfd fds[4] = {
            {STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {seat.fd(), POLLIN, 0}, {source.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 4, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return 0;
        // Settings before events: a change the app sent first applies to the events after it.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0)
                return 0;
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return 1;
            if (n > 0)
                lines.feed(buf, size_t(n), [&](std::string_view line) {
                    if (const auto command = P::ParseRepeatLine(line))
                        counter.setRepeat(*command);
                    else
                        std::fprintf(stderr, "%s: ignoring an unknown line on standard input\n", kName);
                });
            // The app sends a few short lines; an endless one is not the app (and reading it
            // would keep this process busy for ever).
            if (lines.overlong()) {
                std::fprintf(stderr, "%s: standard input is not the app's: a line too long\n", kName);
                return 1;
            }
        }
        // Who is in front before the events: a switch applies to what follows it.
        if (fds[2].revents & POLLIN) {
            seat.changed();
            counter.setForwarding(seat.forwarding());
        }
        if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
            events.clear();
            if (!source.read(events)) {
                std::fprintf(stderr, "%s: reading the input devices failed\n", kName);
                return 1;
            }
            for (const Event& e : events) {
#ifdef ZM_INPUT_HELPER_INJECTED
                // Where the real helper would have woken for each repeat due before the
                // event, the injected clock stops at each of them too.
                for (int64_t d = counter.nextRepeatMs(); d >= 0 && d <= e.timeMs; d = counter.nextRepeatMs())
                    if (!counter.repeatsUpTo(d))
                        return 0;
                if (e.type == kSeatEvent) {
                    seat.setActive(uid_t(e.code));
                    counter.setForwarding(seat.forwarding());
                    continue;
                }
#endif
                if (!counter.event(e))
                    return 0;
            }
        }
        if (now >= 0 && !counter.repeatsUpTo(EventSource::now()))
            return 0;
    }
}
