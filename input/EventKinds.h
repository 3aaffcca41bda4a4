// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "input/InputSource.h"

#include <cstdint>

// libinput event type (enum libinput_event_type) and, for keys and buttons, whether it
// is a press. Releases, motion and the deprecated axis event (which arrives besides the
// scroll events) are ignored.
InputKind ClassifyLibinputEvent(int eventType, bool pressed);

// XInput 2 raw event type and its detail (button number): buttons 4 to 7 are wheel steps.
InputKind ClassifyXIRawEvent(int eventType, uint32_t detail);
