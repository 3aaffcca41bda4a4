// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/EventKinds.h"

#include <libinput.h>
#include <xcb/xinput.h>

InputKind ClassifyLibinputEvent(int eventType, bool pressed)
{
    switch (eventType) {
    case LIBINPUT_EVENT_KEYBOARD_KEY:
        return pressed ? InputKind::Key : InputKind::Ignored;
    case LIBINPUT_EVENT_POINTER_BUTTON:
        return pressed ? InputKind::Click : InputKind::Ignored;
    case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL:
    case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
    case LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS:
        return InputKind::Scroll;
    default:
        return InputKind::Ignored;
    }
}

InputKind ClassifyXIRawEvent(int eventType, uint32_t detail)
{
    switch (eventType) {
    case XCB_INPUT_RAW_KEY_PRESS:
        return InputKind::Key;
    case XCB_INPUT_RAW_BUTTON_PRESS:
        return detail >= 4 && detail <= 7 ? InputKind::Scroll : InputKind::Click;
    default:
        return InputKind::Ignored;
    }
}
