// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <libinput.h>
#include <libudev.h>

// libinput and libudev opened at run time, the first time the input devices are read (a Wayland
// session that can read them, or the check whether it can): in an X11 session neither they nor
// what they link (libwacom, GObject, libevdev, mtdev: close to a megabyte of resident memory)
// is ever mapped. Each member is the library's function of the same name.
#define ZM_LIBINPUT_FUNCTIONS(X)                                                                           \
    X(libinput_udev_create_context) X(libinput_udev_assign_seat) X(libinput_get_fd) X(libinput_unref)      \
        X(libinput_resume) X(libinput_suspend) X(libinput_dispatch) X(libinput_get_event)                  \
            X(libinput_event_get_type) X(libinput_event_destroy) X(libinput_event_get_device)              \
                X(libinput_event_get_keyboard_event) X(libinput_event_keyboard_get_key)                    \
                    X(libinput_event_keyboard_get_key_state) X(libinput_event_keyboard_get_seat_key_count) \
                        X(libinput_event_get_pointer_event) X(libinput_event_pointer_get_button_state)     \
                            X(libinput_device_has_capability) X(libinput_device_config_tap_get_finger_count) \
                                X(libinput_device_config_tap_set_enabled)
#define ZM_UDEV_FUNCTIONS(X) X(udev_new) X(udev_unref)

struct LibinputLibrary {
#define ZM_LIBINPUT_MEMBER(name) decltype(&::name) name = nullptr;
    ZM_LIBINPUT_FUNCTIONS(ZM_LIBINPUT_MEMBER)
    ZM_UDEV_FUNCTIONS(ZM_LIBINPUT_MEMBER)
#undef ZM_LIBINPUT_MEMBER

    // The system's libraries (libinput.so.10, libudev.so.1), opened once for the process's life
    // and kept open. nullptr when one cannot be opened or lacks a function; *problem then says
    // why. Safe to call from any thread.
    static const LibinputLibrary* system(QString* problem);
};
