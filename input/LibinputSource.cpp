// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/EventKinds.h"
#include "input/LibinputLibrary.h"
#include "input/LinuxInputSources.h"
#include "input/XkbRepeatWatcher.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the seat's keyboards and pointers through libinput and reports each event as a kind.
// CreateLibinputSource() checks access, makes the context and hands it to the source, whose
// notifier calls dispatch() when there is something to read. dispatch() empties the event queue,
// keeps the device count and passes key changes to the repeat timer, whose repeats come out as Key
// reports too. libinput opens and closes the device files through the two callbacks here, which
// return a failure as a negative errno.
int openRestricted(const char* path, int flags, void*)
{
    // Read only: the source observes, it never grabs or writes to a device.
    const int fd = ::open(path, (flags & ~(O_RDWR | O_WRONLY)) | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void closeRestricted(int fd, void*)
{
    ::close(fd);
}

const libinput_interface kInterface = {openRestricted, closeRestricted};

class LibinputSource final : public InputSource {
public:
    // Takes over the caller's references to u and li. The closing dispatch() reads the events of
    // the devices found when the seat was assigned, so deviceCount() is right once the constructor
    // returns.
    LibinputSource(const LibinputLibrary& lib, udev* u, libinput* li) : m_lib(lib), m_udev(u), m_li(li)
    {
        m_notifier = new QSocketNotifier(m_lib.libinput_get_fd(m_li), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
        // Devices report presses and releases only; the repeats the desktop would deliver
        // follow its repeat settings, which an X server (Xwayland too) publishes.
        m_repeat = MakeKeyRepeatTimerFollowingXkb(this);
        connect(m_repeat, &KeyRepeatTimer::repeated, this, [this] {
            if (m_enabled)
                emit inputOccurred(InputKind::Key);
        });
        dispatch();
    }
    ~LibinputSource() override
    {
        // Goes first, while the descriptor it watches is still open; left to the QObject base it
        // would outlive the context.
        delete m_notifier;
        m_lib.libinput_unref(m_li);
        m_lib.udev_unref(m_udev);
    }

    bool isValid() const override { return m_valid; }
    bool isEnabled() const override { return m_enabled && m_devices > 0; }
    QByteArray sourceName() const override { return QByteArrayLiteral("devices"); }
    void setEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        // Resume re-opens the devices after a suspend; suspend closes them.
        if (enabled)
            m_valid = m_lib.libinput_resume(m_li) == 0;
        else
            m_lib.libinput_suspend(m_li);
        // Set before dispatch() below, which then finds the source already disabled and does not
        // report a switch-off made here as one by the system. A failed resume ends up disabled
        // too.
        m_enabled = enabled && m_valid;
        if (!enabled) {
            // The suspend queues a removal for each device, read by dispatch() below;
            // deviceRemoved() does not go below 0, and a resume counts up from there.
            m_devices = 0;
            m_repeat->releaseAll();
        }
        dispatch();
    }
    int deviceCount() const { return m_devices; }

private:
    void dispatch()
    {
        if (m_lib.libinput_dispatch(m_li) != 0) {
            m_valid = false;
            m_repeat->releaseAll();
            return;
        }
        // Taken before the queue is read, so that losing the last device shows as a change.
        const bool wasEnabled = isEnabled();
        while (libinput_event* ev = m_lib.libinput_get_event(m_li)) {
            const auto type = m_lib.libinput_event_get_type(ev);
            bool pressed = false;
            bool modifier = false;
            if (type == LIBINPUT_EVENT_KEYBOARD_KEY) {
                libinput_event_keyboard* k = m_lib.libinput_event_get_keyboard_event(ev);
                pressed = m_lib.libinput_event_keyboard_get_key_state(k) == LIBINPUT_KEY_STATE_PRESSED;
                // The key code decides only whether it is a modifier; it is not kept.
                const uint32_t code = m_lib.libinput_event_keyboard_get_key(k);
                modifier = IsEvdevModifierKey(code);
                trackRepeat(k, code, pressed, modifier);
            } else if (type == LIBINPUT_EVENT_POINTER_BUTTON)
                pressed = m_lib.libinput_event_pointer_get_button_state(m_lib.libinput_event_get_pointer_event(ev))
                    == LIBINPUT_BUTTON_STATE_PRESSED;
            else if (type == LIBINPUT_EVENT_DEVICE_ADDED)
                deviceAdded(m_lib.libinput_event_get_device(ev));
            else if (type == LIBINPUT_EVENT_DEVICE_REMOVED)
                deviceRemoved(m_lib.libinput_event_get_device(ev));
            const InputKind kind = ClassifyLibinputEvent(type, pressed, modifier);
            m_lib.libinput_event_destroy(ev);
            if (kind != InputKind::Ignored && m_enabled)
                emit inputOccurred(kind);
        }
        if (wasEnabled && !isEnabled())
            emit disabledBySystem();
    }

    // Seat-wide key counts: a key held on two keyboards is one key, released when the last lets go.
    void trackRepeat(libinput_event_keyboard* k, uint32_t code, bool pressed, bool modifier)
    {
        // The timer takes X key codes as uint8_t: evdev code 247 becomes 255, but 248 would wrap
        // to 0.
        if (code + 8 > 255)
            return;
        const uint32_t seatCount = m_lib.libinput_event_keyboard_get_seat_key_count(k);
        // A key already held on one keyboard and pressed on a second gives a count of 2 and does
        // not restart the delay.
        if (pressed && seatCount == 1 && m_enabled)
            m_repeat->press(uint8_t(code + 8), !modifier);
        else if (!pressed && seatCount == 0)
            m_repeat->release(uint8_t(code + 8));
    }

    // Asked on adding and on removing alike, which keeps m_devices balanced.
    bool counts(libinput_device* d) const
    {
        return m_lib.libinput_device_has_capability(d, LIBINPUT_DEVICE_CAP_KEYBOARD)
            || m_lib.libinput_device_has_capability(d, LIBINPUT_DEVICE_CAP_POINTER);
    }

    void deviceAdded(libinput_device* d)
    {
        if (!counts(d))
            return;
        ++m_devices;
        // A tap on a touchpad is the click it stands for; tapping is off in a fresh context.
        if (m_lib.libinput_device_config_tap_get_finger_count(d) > 0)
            m_lib.libinput_device_config_tap_set_enabled(d, LIBINPUT_CONFIG_TAP_ENABLED);
    }

    void deviceRemoved(libinput_device* d)
    {
        if (counts(d) && m_devices > 0)
            --m_devices;
    }

    const LibinputLibrary& m_lib;
    udev* m_udev;
    libinput* m_li;
    QSocketNotifier* m_notifier = nullptr;
    KeyRepeatTimer* m_repeat = nullptr;
    bool m_valid = true;
    bool m_enabled = true;
    int m_devices = 0;
};

} // namespace

bool InputDevicesReadable(const QString& devInputDir)
{
    const QDir dir(devInputDir);
    // Device nodes are not regular files, so QDir::System is needed to list them. A missing
    // directory gives an empty list and so false.
    const QStringList entries = dir.entryList(QDir::System | QDir::Files);
    for (const QString& e : entries)
        if (e.startsWith(QLatin1String("event")) && ::access(QFile::encodeName(dir.filePath(e)).constData(), R_OK) == 0)
            return true;
    return false;
}

std::unique_ptr<InputSource> CreateLibinputSource(const QString& devInputDir)
{
    // libinput reports no device it failed to open, so check the access first.
    if (!InputDevicesReadable(devInputDir))
        return nullptr;
    const LibinputLibrary* lib = LibinputLibrary::system(nullptr); // says why once, when it fails
    if (!lib)
        return nullptr;
    udev* u = lib->udev_new();
    if (!u)
        return nullptr;
    // libinput finds the devices through udev; devInputDir serves only the access check above.
    libinput* li = lib->libinput_udev_create_context(&kInterface, nullptr, u);
    if (!li || lib->libinput_udev_assign_seat(li, "seat0") != 0) {
        if (li)
            lib->libinput_unref(li);
        lib->udev_unref(u);
        return nullptr;
    }
    auto source = std::make_unique<LibinputSource>(*lib, u, li);
    // Returning here destroys the source, which releases li and u.
    if (source->deviceCount() == 0)
        return nullptr;
    return source;
}
