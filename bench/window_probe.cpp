// The outside view of a window for bench/window_responsiveness.py: an X11
// client of its own (plain xcb, with the XTEST extension for input) that
// never shares a thread or a library call with the program it measures.
//
//   window_probe find <pid> <timeout s>
//     Waits for the viewable top-level window whose _NET_WM_PID is <pid> and
//     that takes the window manager's ping (the largest, if several), and
//     prints "window <id> <x> <y> <width> <height>" (root coordinates).
//
//   window_probe ping <out file> <window> [<window> …]
//     Sends each window the window manager's ping (a WM_PROTOCOLS client
//     message _NET_WM_PING, which Qt answers from its GUI thread by sending it
//     back to the root window) every 10 ms on absolute deadlines, whether or
//     not the last one was answered, until its standard input ends. Then
//     writes one line per ping to <out file>, "<window index> <sent ns>
//     <answered ns>" (CLOCK_MONOTONIC; -1 when never answered), and prints
//     "pings <n>".
//
//   window_probe user
//     A scripted user: reads one command per line from standard input and
//     answers each with one line (times in milliseconds):
//       click <x> <y>                        -> "clicked"
//           the pointer moves there and rests 150 ms (what the hover changes
//           is drawn by then), then presses and releases the first button
//       keep <name> <rx> <ry> <rw> <rh>      -> "kept"
//           keeps the region as it is on the screen now, under <name>
//       clickwatch <x> <y> <rx> <ry> <rw> <rh> <timeout ms> [<name>]
//           keeps the region after the pointer's rest, clicks, then looks at
//           the region every millisecond until it differs from what was kept
//           (or, given <name>, until it looks as kept under that name):
//           "seen <ms after the release> <release ns>" (CLOCK_MONOTONIC), or
//           "timeout"
//       clickwatch2 <x> <y> <rx> <ry> <rw> <rh> <rx2> <ry2> <rw2> <rh2> <name> <timeout ms>
//           as clickwatch for the first region, then waits for the second
//           one to look as kept under <name>: "seen <ms> <ms> <release ns>"
//           (both from the release), or "timeout"
//       shot <file>                          -> "shot" (the screen as a PPM)
//     A region is read from the screen (the root window's contents): what the
//     X server shows, so a frame counts once the program has put it there.
//     Two looks of a region are the same when no colour channel of any pixel
//     differs by more than 2 (a fade's last steps and the rasteriser's
//     rounding leave such traces); a change is anything more.
//
// Build: scripts/build window_probe (needs libxcb-xtest0-dev).

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMillis = 1'000'000;

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "window_probe: %s\n", what);
    std::exit(1);
}

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

class Display {
public:
    Display() {
        _c = xcb_connect(nullptr, &_screenNumber);
        if (!_c || xcb_connection_has_error(_c)) fail("cannot connect to the X display");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_c));
        for (int i = 0; i < _screenNumber && it.rem; ++i) xcb_screen_next(&it);
        _screen = it.data;
    }
    ~Display() { xcb_disconnect(_c); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    xcb_connection_t* c() const { return _c; }
    xcb_window_t root() const { return _screen->root; }
    int width() const { return _screen->width_in_pixels; }
    int height() const { return _screen->height_in_pixels; }

    xcb_atom_t atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        if (!r) fail("cannot intern an atom");
        return r->atom;
    }

    // The region's pixels as the server holds them; empty when it cannot be read.
    std::vector<std::uint8_t> image(int x, int y, int w, int h) const {
        Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            _c, xcb_get_image(_c, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                              std::uint16_t(h), ~0u),
            nullptr));
        if (!r) return {};
        const std::uint8_t* data = xcb_get_image_data(r.get());
        return std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(r.get()));
    }

    struct Region {
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<std::uint8_t> image(const Region& r) const { return image(r.x, r.y, r.w, r.h); }

private:
    xcb_connection_t* _c = nullptr;
    xcb_screen_t* _screen = nullptr;
    int _screenNumber = 0;
};

// --- find -------------------------------------------------------------------

bool hasAtom(const Display& d, xcb_window_t w, xcb_atom_t property, xcb_atom_t wanted) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(d.c(), xcb_get_property(d.c(), 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!r || r->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return std::find(atoms, atoms + n, wanted) != atoms + n;
}

long pidOf(const Display& d, xcb_window_t w, xcb_atom_t pidAtom) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(d.c(), xcb_get_property(d.c(), 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return -1;
    return long(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())));
}

int find(long pid, double timeoutS) {
    Display d;
    const xcb_atom_t pidAtom = d.atom("_NET_WM_PID");
    const xcb_atom_t protocols = d.atom("WM_PROTOCOLS");
    const xcb_atom_t ping = d.atom("_NET_WM_PING");
    const std::int64_t end = nowNs() + std::int64_t(timeoutS * 1e9);
    while (nowNs() < end) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d.c(), xcb_query_tree(d.c(), d.root()), nullptr));
        xcb_window_t best = 0;
        int bx = 0, by = 0, bw = 0, bh = 0;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int n = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < n; ++i) {
                const xcb_window_t w = children[i];
                Reply<xcb_get_window_attributes_reply_t> a(
                    xcb_get_window_attributes_reply(d.c(), xcb_get_window_attributes(d.c(), w), nullptr));
                if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
                if (pidOf(d, w, pidAtom) != pid || !hasAtom(d, w, protocols, ping)) continue;
                Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(d.c(), xcb_get_geometry(d.c(), w), nullptr));
                if (!g || int(g->width) * g->height <= bw * bh) continue;
                best = w;
                bx = g->x, by = g->y, bw = g->width, bh = g->height;
            }
        }
        if (best) {
            std::printf("window %u %d %d %d %d\n", best, bx, by, bw, bh);
            return 0;
        }
        usleep(20000);
    }
    std::printf("no window\n");
    return 1;
}

// --- ping -------------------------------------------------------------------

struct Ping {
    int window = 0;
    std::int64_t sent = 0;
    std::int64_t answered = -1;
};

int ping(const char* outFile, const std::vector<xcb_window_t>& windows) {
    Display d;
    const xcb_atom_t protocols = d.atom("WM_PROTOCOLS");
    const xcb_atom_t pingAtom = d.atom("_NET_WM_PING");
    // Qt sends the answer to the root window for the clients that select its
    // structure-notify or substructure-redirect events; the latter is the
    // window manager's alone, the former anyone's.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.c(), d.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d.c());

    std::vector<Ping> pings;
    pings.reserve(1 << 20);
    const std::int64_t period = 10 * kMillis;
    std::int64_t due = nowNs();
    std::uint32_t serial = 0;
    const int fd = xcb_get_file_descriptor(d.c());
    bool inputOpen = true;
    while (inputOpen) {
        std::int64_t now = nowNs();
        if (now >= due) {
            for (std::size_t i = 0; i < windows.size(); ++i) {
                xcb_client_message_event_t ev{};
                ev.response_type = XCB_CLIENT_MESSAGE;
                ev.format = 32;
                ev.window = windows[i];
                ev.type = protocols;
                ev.data.data32[0] = pingAtom;
                ev.data.data32[1] = XCB_CURRENT_TIME;
                ev.data.data32[2] = windows[i];
                ev.data.data32[3] = std::uint32_t(pings.size());
                ev.data.data32[4] = ++serial;
                xcb_send_event(d.c(), 0, windows[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
                pings.push_back({int(i), nowNs(), -1});
            }
            xcb_flush(d.c());
            // The next deadline keeps the period; one missed (the probe was
            // held) is not made up.
            due += period;
            if (due <= now) due = now + period;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int waitMs = int(std::max<std::int64_t>(0, (due - nowNs() + kMillis - 1) / kMillis));
        if (poll(fds, 2, waitMs) < 0 && errno != EINTR) fail("poll failed");
        if (fds[1].revents) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0) inputOpen = false;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(d.c())) {
            const std::int64_t at = nowNs();
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == protocols && m->data.data32[0] == pingAtom) {
                    const std::uint32_t index = m->data.data32[3];
                    if (index < pings.size() && windows[std::size_t(pings[index].window)] == m->data.data32[2] &&
                        pings[index].answered < 0)
                        pings[index].answered = at;
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(d.c())) fail("the X connection broke");
    }
    FILE* out = std::fopen(outFile, "w");
    if (!out) fail("cannot write the pings' file");
    for (const Ping& p : pings)
        std::fprintf(out, "%d %lld %lld\n", p.window, (long long)p.sent, (long long)p.answered);
    if (std::fclose(out) != 0) fail("cannot write the pings' file");
    std::printf("pings %zu\n", pings.size());
    return 0;
}

// --- user -------------------------------------------------------------------

class User {
public:
    User() {
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(_d.c(), &xcb_test_id);
        if (!xtest || !xtest->present) fail("the X server has no XTEST extension");
    }

    // The pointer moves to the point and rests there a moment, as a hand
    // does before it clicks (what the hover changes is drawn by then).
    void move(int x, int y) {
        xcb_test_fake_input(_d.c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, _d.root(), std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(_d.c());
        usleep(150000);
    }

    // A click where the pointer is, held 30 ms; the time of the release,
    // when a button acts.
    std::int64_t click() {
        xcb_test_fake_input(_d.c(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, _d.root(), 0, 0, 0);
        xcb_flush(_d.c());
        usleep(30000);
        xcb_test_fake_input(_d.c(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, _d.root(), 0, 0, 0);
        xcb_flush(_d.c());
        return nowNs();
    }

    const Display& display() const { return _d; }

private:
    Display _d;
};

constexpr int kSameWithin = 2;

// Whether two looks of one region are the same, give or take kSameWithin.
bool same(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > kSameWithin) return false;
    return true;
}

// Looks at the region every millisecond until it is the same as `wanted`
// (`until`), or no longer the same as it (`!until`): the ms after `from`, or
// -1 when `timeoutMs` passed first.
double watchMs(const Display& d, std::int64_t from, const Display::Region& r, const std::vector<std::uint8_t>& wanted,
               bool until, int timeoutMs) {
    const std::int64_t end = from + std::int64_t(timeoutMs) * kMillis;
    while (true) {
        const bool isSame = same(d.image(r), wanted);
        const std::int64_t at = nowNs();
        if (isSame == until) return double(at - from) / 1e6;
        if (at >= end) return -1;
        usleep(1000);
    }
}

bool shot(const Display& d, const char* file) {
    const std::vector<std::uint8_t> px = d.image(0, 0, d.width(), d.height());
    if (px.size() < std::size_t(d.width()) * d.height() * 4) return false;
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", d.width(), d.height());
    std::vector<std::uint8_t> row(std::size_t(d.width()) * 3);
    for (int y = 0; y < d.height(); ++y) {
        const std::uint8_t* in = px.data() + std::size_t(y) * d.width() * 4;
        for (int x = 0; x < d.width(); ++x) {
            row[std::size_t(x) * 3] = in[x * 4 + 2];  // BGRX on a little-endian 24-bit screen
            row[std::size_t(x) * 3 + 1] = in[x * 4 + 1];
            row[std::size_t(x) * 3 + 2] = in[x * 4];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

int user() {
    User u;
    const Display& d = u.display();
    std::map<std::string, std::vector<std::uint8_t>> kept;
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        char cmd[32] = {};
        int consumed = 0;
        if (std::sscanf(line, "%31s%n", cmd, &consumed) != 1) continue;
        const char* rest = line + consumed;
        int x, y, timeout;
        Display::Region r, r2;
        char name[64] = {};
        char file[900];
        const auto keptAs = [&](const char* n) -> const std::vector<std::uint8_t>* {
            const auto it = kept.find(n);
            return it == kept.end() ? nullptr : &it->second;
        };
        if (!std::strcmp(cmd, "click") && std::sscanf(rest, "%d %d", &x, &y) == 2) {
            u.move(x, y);
            u.click();
            std::printf("clicked\n");
        } else if (!std::strcmp(cmd, "keep") && std::sscanf(rest, "%63s %d %d %d %d", name, &r.x, &r.y, &r.w, &r.h) == 5) {
            kept[name] = d.image(r);
            std::printf(kept[name].empty() ? "cannot read the region\n" : "kept\n");
        } else if (!std::strcmp(cmd, "clickwatch") &&
                   std::sscanf(rest, "%d %d %d %d %d %d %d %63s", &x, &y, &r.x, &r.y, &r.w, &r.h, &timeout, name) >= 7) {
            const std::vector<std::uint8_t>* wanted = name[0] ? keptAs(name) : nullptr;
            if (name[0] && !wanted) {
                std::printf("nothing kept as %s\n", name);
            } else {
                u.move(x, y);
                const std::vector<std::uint8_t> before = d.image(r);
                const std::int64_t released = u.click();
                const double ms = wanted ? watchMs(d, released, r, *wanted, true, timeout)
                                         : watchMs(d, released, r, before, false, timeout);
                if (ms < 0) std::printf("timeout\n");
                else std::printf("seen %.1f %lld\n", ms, (long long)released);
            }
        } else if (!std::strcmp(cmd, "clickwatch2") &&
                   std::sscanf(rest, "%d %d %d %d %d %d %d %d %d %d %63s %d", &x, &y, &r.x, &r.y, &r.w, &r.h, &r2.x,
                               &r2.y, &r2.w, &r2.h, name, &timeout) == 12) {
            const std::vector<std::uint8_t>* wanted = keptAs(name);
            if (!wanted) {
                std::printf("nothing kept as %s\n", name);
            } else {
                u.move(x, y);
                const std::vector<std::uint8_t> before = d.image(r);
                const std::int64_t released = u.click();
                const double first = watchMs(d, released, r, before, false, timeout);
                const double whole = first < 0 ? -1 : watchMs(d, released, r2, *wanted, true, timeout);
                if (first < 0 || whole < 0) std::printf("timeout\n");
                else std::printf("seen %.1f %.1f %lld\n", first, whole, (long long)released);
            }
        } else if (!std::strcmp(cmd, "shot") && std::sscanf(rest, "%899s", file) == 1) {
            std::printf(shot(d, file) ? "shot\n" : "failed to write the screen\n");
        } else {
            std::printf("unknown command\n");
        }
        std::fflush(stdout);
        if (xcb_connection_has_error(d.c())) fail("the X connection broke");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "find")) return find(std::atol(argv[2]), std::atof(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "ping")) {
        std::vector<xcb_window_t> windows;
        for (int i = 3; i < argc; ++i) windows.push_back(xcb_window_t(std::strtoul(argv[i], nullptr, 0)));
        return ping(argv[2], windows);
    }
    if (argc == 2 && !std::strcmp(argv[1], "user")) return user();
    std::fprintf(stderr,
                 "usage: window_probe find <pid> <timeout s> | ping <out file> <window>... | user\n");
    return 2;
}
