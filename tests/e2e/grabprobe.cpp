// Asks the X server for the keyboard as any other program would, and says what it answered:
// prints "success", "already-grabbed", ... and exits 0 only on success. The grab is given
// back at once, or after `--hold SECONDS`.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    const int hold = argc == 3 && std::strcmp(argv[1], "--hold") == 0 ? std::atoi(argv[2]) : 0;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::puts("no-display");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto cookie = xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    const int status = reply ? reply->status : -1;
    std::free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS && hold > 0) {
        std::puts("holding");
        std::fflush(stdout);
        sleep(unsigned(hold));
    }
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: std::puts("success"); return 0;
    case XCB_GRAB_STATUS_ALREADY_GRABBED: std::puts("already-grabbed"); return 1;
    case XCB_GRAB_STATUS_FROZEN: std::puts("frozen"); return 1;
    default: std::printf("status-%d\n", status); return 1;
    }
}
