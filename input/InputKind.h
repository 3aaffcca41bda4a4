// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The only thing a source reports about an event: its kind. Free of Qt, so that the
// privileged input helper classifies events with the very same rules as the app.
enum class InputKind { Key, Click, Scroll, Ignored };
