// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/EventKinds.h"
#include "input/LinuxInputSources.h"
#include "input/XkbRepeatWatcher.h"

#include <QSocketNotifier>
#include <array>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

class XInput2Source final : public InputSource {
public:
    XInput2Source(xcb_connection_t* c, uint8_t opcode, xcb_window_t root) : m_conn(c), m_opcode(opcode), m_root(root)
    {
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        loadModifierKeys();
        // Raw events carry no auto-repeats: the repeats the server delivers are worked out
        // from the keyboard's repeat settings and the raw presses and releases.
        m_repeat = MakeKeyRepeatTimerFollowingXkb(this);
        connect(m_repeat, &KeyRepeatTimer::repeated, this, [this] {
            if (m_enabled)
                emit inputOccurred(InputKind::Key);
        });
        m_repeat->stillDown = [this](uint8_t key) { return keyIsDown(key); };
    }
    ~XInput2Source() override
    {
        delete m_notifier;
        xcb_disconnect(m_conn);
    }

    bool isValid() const override { return xcb_connection_has_error(m_conn) == 0; }
    bool isEnabled() const override { return m_enabled && isValid(); }
    QByteArray sourceName() const override { return QByteArrayLiteral("x11"); }
    void setEnabled(bool enabled) override
    {
        if (!isValid())
            return;
        select(enabled);
        m_enabled = enabled;
        if (!enabled)
            m_repeat->releaseAll();
    }

    // Raw key and button presses of all master devices (all devices would report each event twice).
    void select(bool on)
    {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                             | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS)
                  : 0u};
        xcb_input_xi_select_events(m_conn, m_root, 1, &mask.head);
        xcb_flush(m_conn);
    }

private:
    // Asks the server which keys are down now; a connection that cannot answer holds none.
    bool keyIsDown(uint8_t key)
    {
        xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(m_conn, xcb_query_keymap(m_conn), nullptr);
        const bool down = r && (r->keys[key / 8] >> (key % 8)) & 1;
        std::free(r);
        // Events read along with the reply wait in the queue, unseen by the notifier.
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
        return down;
    }

    // The key codes bound to modifiers (Shift, Lock, Control, Mod1-5): pressing them alone counts nothing.
    void loadModifierKeys()
    {
        m_modifierKeys.fill(false);
        xcb_get_modifier_mapping_reply_t* r =
            xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
        if (!r)
            return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
        const int n = xcb_get_modifier_mapping_keycodes_length(r);
        for (int i = 0; i < n; ++i)
            if (codes[i])
                m_modifierKeys[codes[i]] = true;
        std::free(r);
    }

    void drain()
    {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
            InputKind kind = InputKind::Ignored;
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_GE_GENERIC) {
                const auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
                if (ge->extension == m_opcode) {
                    const auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
                    const bool modifier = raw->detail < m_modifierKeys.size() && m_modifierKeys[raw->detail];
                    kind = ClassifyXIRawEvent(ge->event_type, raw->detail, modifier);
                    if (m_enabled && ge->event_type == XCB_INPUT_RAW_KEY_PRESS)
                        m_repeat->press(uint8_t(raw->detail), !modifier);
                    else if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE)
                        m_repeat->release(uint8_t(raw->detail));
                }
            } else if (type == XCB_MAPPING_NOTIFY) {
                m_needReload = true;
            }
            std::free(ev);
            if (kind != InputKind::Ignored && m_enabled)
                emit inputOccurred(kind);
        }
        if (m_needReload && isValid()) {
            m_needReload = false;
            loadModifierKeys();
        }
        if (!isValid()) {
            // The X connection is gone: stop listening; the permission poll replaces us.
            m_notifier->setEnabled(false);
            m_repeat->releaseAll();
            emit disabledBySystem();
        }
    }

    xcb_connection_t* m_conn;
    uint8_t m_opcode;
    xcb_window_t m_root;
    QSocketNotifier* m_notifier = nullptr;
    KeyRepeatTimer* m_repeat = nullptr;
    bool m_enabled = true;
    bool m_needReload = false;
    std::array<bool, 256> m_modifierKeys{};
};

} // namespace

namespace {
// A connection to $DISPLAY whose server offers XInput 2.2, or null.
xcb_connection_t* ConnectWithXInput22(int* screenNumber, uint8_t* opcode)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    xcb_connection_t* c = xcb_connect(nullptr, screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) {
        xcb_disconnect(c);
        return nullptr;
    }
    // 2.2: older versions lose raw events while another client holds a grab.
    xcb_input_xi_query_version_reply_t* v =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool ok = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 2));
    std::free(v);
    if (!ok) {
        xcb_disconnect(c);
        return nullptr;
    }
    *opcode = ext->major_opcode;
    return c;
}
} // namespace

bool XInput2Available()
{
    // The server of a session does not change while the app runs: one answer is enough.
    static const bool available = [] {
        int screen = 0;
        uint8_t opcode = 0;
        xcb_connection_t* c = ConnectWithXInput22(&screen, &opcode);
        if (c)
            xcb_disconnect(c);
        return c != nullptr;
    }();
    return available;
}

std::unique_ptr<InputSource> CreateXInput2Source()
{
    int screenNumber = 0;
    uint8_t opcode = 0;
    xcb_connection_t* c = ConnectWithXInput22(&screenNumber, &opcode);
    if (!c)
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto source = std::make_unique<XInput2Source>(c, opcode, it.data->root);
    source->select(true);
    return source;
}
