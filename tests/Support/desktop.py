"""Looks at windows and works them as a player would, on an X display without a window manager."""

import ctypes
import subprocess
from ctypes import POINTER, Structure, byref, c_int, c_long, c_ulong, c_void_p

from player import wait_for

Z_PIXMAP = 2
ALL_PLANES = c_ulong(-1)
CLIENT_MESSAGE = 33


class XImage(Structure):
    _fields_ = [("width", c_int), ("height", c_int), ("x_offset", c_int), ("format", c_int),
                ("data", c_void_p), ("layout", c_int * 5), ("bytes_per_line", c_int)]


class XClientMessage(Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("sent", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int),
                ("data", c_long * 17)]


x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = c_void_p
x11.XInternAtom.restype = c_ulong
x11.XGetImage.restype = POINTER(XImage)
display = c_void_p(x11.XOpenDisplay(None))
assert display, "there is no display"
# A window may change its size between two calls, and that must not end the test.
ignore_error = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)(lambda *_: 0)
x11.XSetErrorHandler(ignore_error)


def xdotool(*words):
    return subprocess.run(["xdotool", *map(str, words)], capture_output=True, text=True).stdout


class Picture:
    def __init__(self, image):
        self.width, self.height, self.stride = image.width, image.height, image.bytes_per_line
        self.data = ctypes.string_at(image.data, self.stride * self.height)

    def pixel(self, x, y):
        offset = int(y) * self.stride + int(x) * 4
        blue, green, red = self.data[offset:offset + 3]
        return red, green, blue


class Window:
    def __init__(self, title_pattern):
        found = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", title_pattern).split(),
                         f"the window {title_pattern}")
        self.id = int(found[0])

    def picture(self):
        def take():
            geometry = dict(line.split("=") for line in
                            xdotool("getwindowgeometry", "--shell", self.id).split())
            assert geometry, "the window has gone"
            return x11.XGetImage(display, c_ulong(self.id), 0, 0, int(geometry["WIDTH"]),
                                 int(geometry["HEIGHT"]), ALL_PLANES, Z_PIXMAP)

        image = wait_for(take, "a screenshot")
        picture = Picture(image.contents)
        x11.XDestroyImage(image)
        return picture

    def focus(self):
        xdotool("windowraise", self.id, "windowfocus", "--sync", self.id)

    def click(self, x, y):
        self.focus()
        xdotool("mousemove", "--window", self.id, x, y, "sleep", 0.2, "click", 1)

    def resize(self, width, height):
        xdotool("windowsize", self.id, width, height)

    def close(self):
        message = XClientMessage(type=CLIENT_MESSAGE, window=self.id, format=32,
                                 message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
        message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, c_ulong(self.id), 0, c_long(0), byref(message))
        x11.XSync(display, 0)
