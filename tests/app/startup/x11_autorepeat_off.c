/* Switches the X server's key auto-repeat off, so that a key that xdotool holds a little longer on a
 * loaded machine does not come again. Exit 0 when the display was reached. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  XAutoRepeatOff(display);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
