// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/EventKinds.h"

#include <libinput.h>
#include <linux/input-event-codes.h>
#include <xcb/xinput.h>

// Reduces libinput and XInput raw events to the kinds of input that count. Both classifiers take
// the modifier test as a flag, so the caller settles it beforehand, and whatever they don't
// recognise is Ignored.
bool IsEvdevModifierKey(uint32_t code)
{
    switch (code) {
    case KEY_LEFTSHIFT: case KEY_RIGHTSHIFT: case KEY_LEFTCTRL: case KEY_RIGHTCTRL:
    case KEY_LEFTALT: case KEY_RIGHTALT: case KEY_LEFTMETA: case KEY_RIGHTMETA:
    case KEY_CAPSLOCK: case KEY_NUMLOCK: case KEY_FN:
        return true;
    default:
        return false;
    }
}

InputKind ClassifyLibinputEvent(int eventType, bool pressed, bool modifierKey)
{
    switch (eventType) {
    case LIBINPUT_EVENT_KEYBOARD_KEY:
        // Releases are ignored, so pressing and letting go counts once.
        return pressed && !modifierKey ? InputKind::Key : InputKind::Ignored;
    case LIBINPUT_EVENT_POINTER_BUTTON:
        return pressed ? InputKind::Click : InputKind::Ignored;
    case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL:
    case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
    case LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS:
        return InputKind::Scroll;
    // This also drops the older LIBINPUT_EVENT_POINTER_AXIS, which libinput sends alongside the
    // scroll events above; accepting it would report one scroll twice.
    default:
        return InputKind::Ignored;
    }
}

InputKind ClassifyXIRawEvent(int eventType, uint32_t detail, bool modifierKey)
{
    switch (eventType) {
    case XCB_INPUT_RAW_KEY_PRESS:
        return modifierKey ? InputKind::Ignored : InputKind::Key;
    case XCB_INPUT_RAW_BUTTON_PRESS:
        // X reports wheel steps as presses of buttons 4 to 7, so button 5 is a Scroll and button 8
        // a Click.
        return detail >= 4 && detail <= 7 ? InputKind::Scroll : InputKind::Click;
    default:
        return InputKind::Ignored;
    }
}
