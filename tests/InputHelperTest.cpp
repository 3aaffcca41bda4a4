// SPDX-License-Identifier: GPL-3.0-or-later
// The input helper as a process: what it writes for a libinput event stream (its test build
// reads the stream from file descriptor 3 on a clock the events move), what it does with the
// repeat settings on its standard input, who may start it, and how it ends.
#include "CoreTestSupport.h"

#include "input/EventKinds.h"
#include "input/helper/HelperProtocol.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <libinput.h>
#include <linux/input-event-codes.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xinput.h>

namespace P = InputHelperProtocol;

namespace {

const std::string kHelper = ZM_TEST_BIN_DIR "/zorbel-input-helper";
const std::string kInjected = ZM_TEST_BIN_DIR "/zorbel-input-helper-injected";

// One helper process on pipes of the test's own: standard input, output and error, and (for
// the test build) the event stream on descriptor 3.
class HelperProcess {
public:
    struct Options {
        std::string program = kInjected;
        std::map<std::string, std::string> env; // added to a minimal environment
        std::optional<uid_t> asUser; // through setpriv (the test runs as root)
    };

    explicit HelperProcess(const Options& o)
    {
        // Everything the child needs is made before the fork: it only duplicates and execs.
        std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        for (const auto& [k, v] : o.env)
            env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {o.program};
        if (o.asUser)
            args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*o.asUser), "--regid=" + std::to_string(*o.asUser),
                    "--clear-groups", o.program};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2], err[2], ev[2];
        for (int* p : {in, out, err, ev})
            if (::pipe2(p, O_CLOEXEC) != 0)
                return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::dup2(ev[0], 3);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ::close(ev[0]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        m_events = ev[1];
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    ~HelperProcess()
    {
        for (int* fd : {&m_in, &m_out, &m_err, &m_events})
            closeFd(*fd);
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void input(const std::string& s) { ASSERT_EQ(::write(m_in, s.data(), s.size()), ssize_t(s.size())); }
    void events(const std::string& s) { ASSERT_EQ(::write(m_events, s.data(), s.size()), ssize_t(s.size())); }
    void closeInput() { closeFd(m_in); }
    void closeEvents() { closeFd(m_events); }
    // Waits until the helper has read every injected event; it handles what it read before
    // it looks at its pipes again.
    void waitEventsRead(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        int pending = 0;
        while (m_events >= 0 && ::ioctl(m_events, FIONREAD, &pending) == 0 && pending > 0 && t.elapsed() < timeoutMs)
            ::usleep(1000);
        EXPECT_EQ(pending, 0) << "the helper did not read its events";
    }
    // The app's end of the helper's output goes away.
    void closeOutput() { closeFd(m_out); }

    // Reads the output until it holds at least n bytes (or the time is up, or it ended).
    const std::string& readAtLeast(size_t n, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (m_output.size() < n && m_out >= 0 && t.elapsed() < timeoutMs) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t r = ::read(m_out, buf, sizeof buf);
            if (r <= 0)
                break;
            m_output.append(buf, size_t(r));
        }
        return m_output;
    }
    // Everything up to the end of the output (the helper ended or closed it).
    const std::string& readAll(int timeoutMs = 5000) { return readAtLeast(SIZE_MAX, timeoutMs); }

    // The exit status once the process ended within the time; nullopt while it still runs.
    std::optional<int> waitExit(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (t.elapsed() > timeoutMs)
                break;
            else
                ::usleep(2000);
        }
        return m_status;
    }
    std::string errors()
    {
        char buf[4096];
        ssize_t r;
        while ((r = ::read(m_err, buf, sizeof buf)) > 0)
            m_errors.append(buf, size_t(r));
        return m_errors;
    }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1, m_events = -1;
    std::string m_output, m_errors;
    std::optional<int> m_status;
};

// A libinput event stream in the test build's form: "time_us type code state seat_key_count".
struct Stream {
    std::string text;
    Stream& add(int64_t ms, int type, uint32_t code = 0, bool pressed = false, uint32_t seatCount = 0)
    {
        text += std::to_string(ms * 1000) + " " + std::to_string(type) + " " + std::to_string(code) + " "
            + (pressed ? "1" : "0") + " " + std::to_string(seatCount) + "\n";
        return *this;
    }
    Stream& down(int64_t ms, uint32_t key, uint32_t seatCount = 1)
    {
        return add(ms, LIBINPUT_EVENT_KEYBOARD_KEY, key, true, seatCount);
    }
    Stream& up(int64_t ms, uint32_t key, uint32_t seatCount = 0)
    {
        return add(ms, LIBINPUT_EVENT_KEYBOARD_KEY, key, false, seatCount);
    }
    Stream& button(int64_t ms, uint32_t code, bool pressed)
    {
        return add(ms, LIBINPUT_EVENT_POINTER_BUTTON, code, pressed);
    }
};

// Runs the test build on one stream, with these lines on its standard input first, and
// returns its whole output.
std::string RunInjected(const std::string& settings, const Stream& stream,
                        const std::map<std::string, std::string>& env = {})
{
    HelperProcess h({kInjected, env, std::nullopt});
    if (!settings.empty())
        h.input(settings);
    h.events(stream.text);
    h.waitEventsRead();
    h.closeEvents();
    // The end of its input ends the helper once it has handled what it read.
    h.closeInput();
    const std::string out = h.readAll();
    EXPECT_EQ(h.waitExit(2000), 0) << h.errors();
    return out;
}

size_t Count(const std::string& s, char c)
{
    return size_t(std::count(s.begin(), s.end(), c));
}

bool Root()
{
    return ::geteuid() == 0;
}

} // namespace

TEST(InputHelperProtocol, RecordsAndRepeatLines)
{
    for (InputKind k : {InputKind::Key, InputKind::Click, InputKind::Scroll})
        EXPECT_EQ(P::KindOfRecord(P::RecordFor(k)), k);
    EXPECT_EQ(P::RecordFor(InputKind::Ignored), 0);
    EXPECT_EQ(P::KindOfRecord(P::kReady), InputKind::Ignored);
    EXPECT_EQ(P::KindOfRecord('x'), InputKind::Ignored);

    EXPECT_EQ(P::RepeatLine({true, 660, 40}), "repeat 660 40\n");
    EXPECT_EQ(P::RepeatLine({false, 660, 40}), "repeat off\n");
    EXPECT_EQ(P::RepeatLine({true, 0, 100000}), "repeat 1 65535\n") << "clamped to what the helper takes";

    const struct {
        const char* line;
        std::optional<P::RepeatCommand> parsed;
    } cases[] = {
        {"repeat 660 40", P::RepeatCommand{true, 660, 40}},
        {"repeat 1 65535", P::RepeatCommand{true, 1, 65535}},
        {"repeat off", P::RepeatCommand{false, 660, 40}},
        {"repeat 0 40", std::nullopt},
        {"repeat 660 65536", std::nullopt},
        {"repeat 0660 40", std::nullopt},
        {"repeat -1 40", std::nullopt},
        {"repeat 660", std::nullopt},
        {"repeat 660 40 ", std::nullopt},
        {"repeat  660 40", std::nullopt},
        {"repeat 660 4x", std::nullopt},
        {"Repeat 660 40", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(P::ParseRepeatLine(tc.line), tc.parsed) << tc.line;
    // Every line the app can write reads back as what it says.
    for (const P::RepeatCommand c : {P::RepeatCommand{true, 250, 33}, P::RepeatCommand{false, 660, 40}}) {
        const std::string line = P::RepeatLine(c);
        EXPECT_EQ(P::ParseRepeatLine(std::string_view(line).substr(0, line.size() - 1)), c);
    }
}

TEST(InputHelperProtocol, LinesAreCutAtNewlinesAndOverlongOnesAreDroppedWhole)
{
    P::LineReader reader;
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view l) { lines.emplace_back(l); };
    const std::string overlong = std::string(200, 'a');
    const std::string input = "repeat 1 2\nrep" + overlong + "\nrepeat 3 4\n" + "eat 5 6\n";
    // Fed in pieces of every size, the lines come out the same.
    for (size_t piece : {size_t(1), size_t(7), input.size()}) {
        lines.clear();
        reader = P::LineReader();
        for (size_t i = 0; i < input.size(); i += piece)
            reader.feed(input.data() + i, std::min(piece, input.size() - i), collect);
        EXPECT_EQ(lines, (std::vector<std::string>{"repeat 1 2", "repeat 3 4", "eat 5 6"})) << piece;
    }
    // A line of exactly the longest length, newline included, is kept.
    lines.clear();
    reader = P::LineReader();
    const std::string longest(P::kMaxLineLength - 1, 'b');
    reader.feed((longest + "\n").data(), longest.size() + 1, collect);
    EXPECT_EQ(lines, std::vector<std::string>{longest});
}

// Each physical action as libinput reports it to the helper, and as the X server reports it to
// the app's X11 source (XInput 2 raw events): the helper writes what the X11 source counts.
TEST(InputHelper, EveryKindIsCountedAsTheX11SourceCountsIt)
{
    struct Xi {
        int type;
        uint32_t detail;
        bool modifier;
    };
    const struct {
        const char* action;
        Stream libinput;
        std::vector<Xi> x11;
    } cases[] = {
        {"a key typed",
         Stream().down(0, KEY_A).up(80, KEY_A),
         {{XCB_INPUT_RAW_KEY_PRESS, 38, false}, {XCB_INPUT_RAW_KEY_RELEASE, 38, false}}},
        {"Enter typed",
         Stream().down(0, KEY_ENTER).up(50, KEY_ENTER),
         {{XCB_INPUT_RAW_KEY_PRESS, 36, false}, {XCB_INPUT_RAW_KEY_RELEASE, 36, false}}},
        {"Shift pressed alone",
         Stream().down(0, KEY_LEFTSHIFT).up(900, KEY_LEFTSHIFT),
         {{XCB_INPUT_RAW_KEY_PRESS, 50, true}, {XCB_INPUT_RAW_KEY_RELEASE, 50, true}}},
        {"Caps Lock pressed",
         Stream().down(0, KEY_CAPSLOCK).up(50, KEY_CAPSLOCK),
         {{XCB_INPUT_RAW_KEY_PRESS, 66, true}, {XCB_INPUT_RAW_KEY_RELEASE, 66, true}}},
        {"Num Lock pressed", // bound to Mod2, so the X server's modifier map makes it one there
         Stream().down(0, KEY_NUMLOCK).up(900, KEY_NUMLOCK),
         {{XCB_INPUT_RAW_KEY_PRESS, 77, true}, {XCB_INPUT_RAW_KEY_RELEASE, 77, true}}},
        {"Super pressed",
         Stream().down(0, KEY_LEFTMETA).up(50, KEY_LEFTMETA),
         {{XCB_INPUT_RAW_KEY_PRESS, 133, true}, {XCB_INPUT_RAW_KEY_RELEASE, 133, true}}},
        {"Ctrl+C",
         Stream().down(0, KEY_LEFTCTRL).down(100, KEY_C, 1).up(150, KEY_C).up(200, KEY_LEFTCTRL),
         {{XCB_INPUT_RAW_KEY_PRESS, 37, true},
          {XCB_INPUT_RAW_KEY_PRESS, 54, false},
          {XCB_INPUT_RAW_KEY_RELEASE, 54, false},
          {XCB_INPUT_RAW_KEY_RELEASE, 37, true}}},
        {"left click",
         Stream().button(0, BTN_LEFT, true).button(90, BTN_LEFT, false),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 1, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 1, false}}},
        {"right click",
         Stream().button(0, BTN_RIGHT, true).button(90, BTN_RIGHT, false),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 3, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 3, false}}},
        {"middle click",
         Stream().button(0, BTN_MIDDLE, true).button(90, BTN_MIDDLE, false),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 2, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 2, false}}},
        {"back button",
         Stream().button(0, BTN_SIDE, true).button(90, BTN_SIDE, false),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 8, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 8, false}}},
        {"a drag",
         Stream()
             .button(0, BTN_LEFT, true)
             .add(30, LIBINPUT_EVENT_POINTER_MOTION)
             .add(60, LIBINPUT_EVENT_POINTER_MOTION)
             .button(90, BTN_LEFT, false),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 1, false},
          {XCB_INPUT_RAW_MOTION, 0, false},
          {XCB_INPUT_RAW_MOTION, 0, false},
          {XCB_INPUT_RAW_BUTTON_RELEASE, 1, false}}},
        // One wheel step: libinput reports it twice (the old axis event and the wheel event).
        {"a wheel step down",
         Stream().add(0, LIBINPUT_EVENT_POINTER_AXIS).add(0, LIBINPUT_EVENT_POINTER_SCROLL_WHEEL),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 5, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 5, false}}},
        {"a sideways wheel step",
         Stream().add(0, LIBINPUT_EVENT_POINTER_AXIS).add(0, LIBINPUT_EVENT_POINTER_SCROLL_WHEEL),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 6, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 6, false}}},
        {"two touchpad scroll frames",
         Stream().add(0, LIBINPUT_EVENT_POINTER_SCROLL_FINGER).add(10, LIBINPUT_EVENT_POINTER_SCROLL_FINGER),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 4, false},
          {XCB_INPUT_RAW_BUTTON_RELEASE, 4, false},
          {XCB_INPUT_RAW_BUTTON_PRESS, 4, false},
          {XCB_INPUT_RAW_BUTTON_RELEASE, 4, false}}},
        {"a trackpoint scroll",
         Stream().add(0, LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS),
         {{XCB_INPUT_RAW_BUTTON_PRESS, 7, false}, {XCB_INPUT_RAW_BUTTON_RELEASE, 7, false}}},
        {"pointer moved",
         Stream().add(0, LIBINPUT_EVENT_POINTER_MOTION).add(5, LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE),
         {{XCB_INPUT_RAW_MOTION, 0, false}, {XCB_INPUT_RAW_MOTION, 0, false}}},
        {"a keyboard plugged in", Stream().add(0, LIBINPUT_EVENT_DEVICE_ADDED), {}},
    };
    for (const auto& tc : cases) {
        std::string expected(1, P::kReady);
        for (const Xi& x : tc.x11)
            if (const char r = P::RecordFor(ClassifyXIRawEvent(x.type, x.detail, x.modifier)))
                expected += r;
        EXPECT_EQ(RunInjected({}, tc.libinput), expected) << tc.action;
    }
}

TEST(InputHelper, HeldKeysRepeatAtTheGivenDelayAndRateAndModifiersCountNothing)
{
    const struct {
        const char* what;
        std::string settings;
        Stream stream;
        size_t keys; // 'k' records: presses and repeats
    } cases[] = {
        // Repeats at 500, 530, ..., 980 ms: 17, after the press.
        {"held for a second", "repeat 500 30\n", Stream().down(0, KEY_A).up(1000, KEY_A), 1 + 17},
        {"held for three seconds, all of it made up", "repeat 500 30\n", Stream().down(0, KEY_A).up(3000, KEY_A),
         1 + 84},
        {"the X server's defaults until told", "", Stream().down(0, KEY_A).up(1000, KEY_A), 1 + 9},
        {"released before the delay", "repeat 200 50\n", Stream().down(0, KEY_A).up(190, KEY_A), 1},
        {"repeat switched off", "repeat off\n", Stream().down(0, KEY_A).up(1000, KEY_A), 1},
        {"the last of several lines counts", "repeat 100 10\nrepeat 500 30\n", Stream().down(0, KEY_A).up(1000, KEY_A),
         1 + 17},
        {"lines that are not repeat settings change nothing",
         "hello\nrepeat 0 5\n" + std::string(300, 'x') + "\nrepeat 500 30\nrepeat 5\n",
         Stream().down(0, KEY_A).up(1000, KEY_A), 1 + 17},
        {"a modifier held", "repeat 500 30\n", Stream().down(0, KEY_LEFTSHIFT).up(1000, KEY_LEFTSHIFT), 0},
        {"a modifier pressed while a key repeats leaves it repeating", "repeat 500 30\n",
         Stream().down(0, KEY_A).down(300, KEY_LEFTSHIFT).up(400, KEY_LEFTSHIFT).up(1000, KEY_A), 1 + 17},
        // 200, 250, 300 for A, then B from 300: 500, 550, 600.
        {"a second key takes over", "repeat 200 50\n",
         Stream().down(0, KEY_A).down(300, KEY_B).up(400, KEY_A).up(600, KEY_B), 2 + 3 + 3},
        {"the same key on two keyboards repeats once", "repeat 500 30\n",
         Stream().down(0, KEY_A, 1).down(100, KEY_A, 2).up(300, KEY_A, 1).up(1000, KEY_A, 0), 2 + 17},
        {"a key no X server can name repeats like any", "repeat 500 30\n",
         Stream().down(0, KEY_MICMUTE).up(1000, KEY_MICMUTE), 1 + 17},
    };
    for (const auto& tc : cases) {
        const std::string out = RunInjected(tc.settings, tc.stream);
        EXPECT_EQ(out, std::string(1, P::kReady) + std::string(tc.keys, P::kKey)) << tc.what;
    }
}

// A change of the desktop's settings reaches a helper that is running, and applies from then on.
TEST(InputHelper, ChangedRepeatSettingsApplyToTheKeyThatIsHeld)
{
    const struct {
        const char* change;
        size_t keysAfter;
    } cases[] = {
        // The next repeat stays due at 800; from there every 50 ms up to the release at 1000.
        {"repeat 200 50\n", 5},
        {"repeat off\n", 0},
    };
    for (const auto& tc : cases) {
        HelperProcess h({});
        h.input("repeat 500 100\n");
        // Held from 0; at 700 ms the press and the repeats at 500, 600 and 700 are out.
        h.events(Stream().down(0, KEY_A).add(700, LIBINPUT_EVENT_POINTER_MOTION).text);
        EXPECT_EQ(h.readAtLeast(5), "rkkkk") << tc.change;
        // Written before the events that follow it, the change is read before them.
        h.input(tc.change);
        h.events(Stream().up(1000, KEY_A).text);
        h.waitEventsRead();
        h.closeInput();
        EXPECT_EQ(h.readAll(), "rkkkk" + std::string(tc.keysAfter, P::kKey)) << tc.change;
        EXPECT_EQ(h.waitExit(2000), 0);
    }
}

// From the raw bytes alone nothing tells which keys were typed: the same typing with any other
// counted keys gives the same output, byte for byte.
TEST(InputHelper, NoKeyCodeCanBeRecoveredFromItsOutput)
{
    const auto typing = [](uint32_t key) {
        // Typed, held until it repeats, typed again, then a click and a wheel step in between.
        return Stream()
            .down(0, key)
            .up(60, key)
            .down(200, key)
            .button(300, BTN_LEFT, true)
            .button(320, BTN_LEFT, false)
            .add(400, LIBINPUT_EVENT_POINTER_SCROLL_WHEEL)
            .up(1200, key);
    };
    const std::string settings = "repeat 500 30\n";
    const std::string reference = RunInjected(settings, typing(KEY_A));
    ASSERT_EQ(Count(reference, P::kKey), 2u + 17u) << "the reference typing is counted and repeats";
    ASSERT_EQ(reference.find_first_not_of("rkcs"), std::string::npos);
    for (const int key : {KEY_Z, KEY_1, KEY_SPACE, KEY_ENTER, KEY_BACKSPACE, KEY_ESC, KEY_F1, KEY_UP, KEY_KP5,
                          KEY_COMPOSE, KEY_VOLUMEUP, KEY_MICMUTE, KEY_OK, KEY_MAX - 1})
        EXPECT_EQ(RunInjected(settings, typing(uint32_t(key))), reference) << "key code " << key;

    // Every counted key of the kernel's table, typed in two orders: the same bytes.
    std::vector<uint32_t> keys;
    for (uint32_t code = 1; code < KEY_MAX; ++code)
        if (!IsEvdevModifierKey(code))
            keys.push_back(code);
    const auto typeAll = [](const std::vector<uint32_t>& order) {
        Stream s;
        int64_t t = 0;
        for (size_t i = 0; i < order.size(); ++i, t += 100) {
            s.down(t, order[i]);
            // Every seventh key is held long enough to repeat twice (at 50 and 70 ms).
            s.up(t + (i % 7 == 0 ? 80 : 20), order[i]);
        }
        return s;
    };
    const std::string forward = RunInjected("repeat 50 20\n", typeAll(keys));
    std::reverse(keys.begin(), keys.end());
    const std::string backward = RunInjected("repeat 50 20\n", typeAll(keys));
    EXPECT_EQ(Count(forward, P::kKey), keys.size() + 2 * ((keys.size() + 6) / 7));
    EXPECT_EQ(forward, backward);
}

TEST(InputHelper, RefusesToStartWithoutPkexecUnlessRoot)
{
    // Not root: refused, whether PKEXEC_UID is there or not (pkexec would have made it root).
    const std::optional<uid_t> other = Root() ? std::optional<uid_t>(65534) : std::nullopt;
    for (const auto& env : {std::map<std::string, std::string>{},
                            std::map<std::string, std::string>{{"PKEXEC_UID", std::to_string(::getuid())}}}) {
        HelperProcess h({kHelper, env, other});
        EXPECT_EQ(h.readAll(), "") << "no record from a refused helper";
        EXPECT_EQ(h.waitExit(5000), 126);
        EXPECT_NE(h.errors().find("refusing to start"), std::string::npos) << h.errors();
    }
    if (!Root())
        GTEST_SKIP() << "the cases run as root need root";
    // Root with a PKEXEC_UID that pkexec never sets: refused.
    {
        HelperProcess h({kHelper, {{"PKEXEC_UID", "1000; rm"}}, std::nullopt});
        EXPECT_EQ(h.readAll(), "");
        EXPECT_EQ(h.waitExit(5000), 126);
    }
    // Root, as pkexec starts it for uid 1000, or root itself: it starts.
    for (const auto& env :
         {std::map<std::string, std::string>{{"PKEXEC_UID", "1000"}}, std::map<std::string, std::string>{}}) {
        HelperProcess h({kHelper, env, std::nullopt});
        const std::string out = h.readAtLeast(1);
        if (out.empty() && h.errors().find("cannot read the input devices") != std::string::npos)
            GTEST_SKIP() << "libinput cannot open seat0 here: " << h.errors();
        EXPECT_EQ(out, "r") << h.errors();
        h.closeInput();
        EXPECT_EQ(h.waitExit(2000), 0);
    }
}

// The app quits or dies: its ends of the pipes close, and the helper ends at once, also while a
// key is held and repeating (the test build) or while nothing happens (the real helper).
TEST(InputHelper, EndsWithinASecondWhenTheAppsEndOfAPipeCloses)
{
    if (!Root())
        GTEST_SKIP() << "the helper runs only as root";
    for (const std::string& program : {kHelper, kInjected}) {
        for (const bool closeOutput : {true, false}) {
            SCOPED_TRACE(program + (closeOutput ? ": output closed" : ": input closed"));
            HelperProcess h({program, {}, std::nullopt});
            h.input("repeat 100 10\n");
            if (program == kInjected)
                h.events(Stream().down(0, KEY_A).add(150, LIBINPUT_EVENT_POINTER_MOTION).text);
            // Repeats at 100, 110, ..., 150 ms after the press.
            const std::string out = h.readAtLeast(program == kInjected ? 8 : 1);
            if (out.empty() && h.errors().find("cannot read the input devices") != std::string::npos)
                GTEST_SKIP() << "libinput cannot open seat0 here: " << h.errors();
            ASSERT_EQ(out, program == kInjected ? "rkkkkkkk" : "r") << h.errors();
            QElapsedTimer t;
            t.start();
            if (closeOutput)
                h.closeOutput();
            else
                h.closeInput();
            const std::optional<int> status = h.waitExit(1000);
            EXPECT_TRUE(status.has_value()) << "still running a second later";
            EXPECT_LT(t.elapsed(), 1000);
            EXPECT_EQ(status.value_or(-1), 0);
        }
    }
}

// Standard input that is not the app's (a line longer than any the app sends, as from
// /dev/zero) ends the helper at once instead of keeping it reading for ever.
TEST(InputHelper, EndsWhenItsInputIsAnEndlessLine)
{
    if (!Root())
        GTEST_SKIP() << "the helper runs only as root";
    HelperProcess h({kInjected, {}, std::nullopt});
    ASSERT_EQ(h.readAtLeast(1), "r") << h.errors();
    h.input("repeat 100 10\n" + std::string(P::kMaxLineLength * 4, 'x'));
    const std::optional<int> status = h.waitExit(1000);
    ASSERT_TRUE(status.has_value()) << "still reading a second later";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(h.errors().find("a line too long"), std::string::npos) << h.errors();
}

// Started by pkexec for one user, the helper hands over only what happens while a session of
// that user is the one in front on seat0: not what another user types after switching to
// their own session, and not before it knows who is in front.
TEST(InputHelper, CountsOnlyWhileTheServedUsersSessionIsInFront)
{
    if (!Root())
        GTEST_SKIP() << "the helper runs only as root";
    constexpr int kSeat = -1; // the test build's line for "this user's session is now in front"
    const Stream stream = Stream()
                              .down(0, KEY_A)
                              .up(5, KEY_A) // nobody known in front yet: nothing
                              .add(10, kSeat, 1000)
                              .down(20, KEY_A)
                              .up(25, KEY_A) // k
                              .button(30, BTN_LEFT, true) // c
                              .button(35, BTN_LEFT, false)
                              .down(100, KEY_B) // k; its first repeat would come at 150
                              .add(130, kSeat, 1001) // another user switches to their session
                              .down(200, KEY_C)
                              .up(210, KEY_C)
                              .button(220, BTN_LEFT, true)
                              .add(230, LIBINPUT_EVENT_POINTER_SCROLL_WHEEL)
                              .up(400, KEY_B)
                              .add(500, kSeat, 1000) // and back
                              .down(510, KEY_D) // k
                              .up(515, KEY_D);
    EXPECT_EQ(RunInjected("repeat 50 20\n", stream, {{"PKEXEC_UID", "1000"}}), "rkckk");
    // Started by root itself it serves nobody in particular: everything counts. B repeats at
    // 150, 170 and 190 ms until C is pressed, which takes over and is released at once.
    EXPECT_EQ(RunInjected("repeat 50 20\n", stream),
              "rkkck"
              "kkk"
              "k"
              "cs"
              "k");
}
