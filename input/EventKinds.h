// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "input/InputKind.h"

#include <cstdint>

// libinput event type (enum libinput_event_type), whether a key or button is pressed, and
// whether the key is a modifier. Releases, modifiers alone, motion and the deprecated axis
// event (which arrives besides the scroll events) are ignored.
InputKind ClassifyLibinputEvent(int eventType, bool pressed, bool modifierKey = false);
// Modifier keys by their evdev code (Shift, Control, Alt, Meta, Caps Lock, Fn).
bool IsEvdevModifierKey(uint32_t code);

// XInput 2 raw event type and its detail (button number): buttons 4 to 7 are wheel steps.
// A raw key press of a modifier key counts nothing.
InputKind ClassifyXIRawEvent(int eventType, uint32_t detail, bool modifierKey = false);
