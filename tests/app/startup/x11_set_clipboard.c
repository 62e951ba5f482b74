/* Owns the X clipboard (CLIPBOARD selection) with the text argv[1] and serves it to whoever asks, as a
 * desktop program does after "Copy", until another client takes the selection or argv[2] seconds (default
 * 60) have passed. Prints "ready" once it owns the clipboard. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* text = argv[1];
  const int seconds = argc > 2 ? atoi(argv[2]) : 60;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom textAtom = XInternAtom(display, "TEXT", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  printf("ready\n");
  fflush(stdout);
  const time_t end = time(NULL) + seconds;
  const int fd = ConnectionNumber(display);
  while (time(NULL) < end) {
    if (!XPending(display)) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      struct timeval wait = {0, 100000};
      select(fd + 1, &set, NULL, NULL, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent* request = &event.xselectionrequest;
    XSelectionEvent reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = SelectionNotify;
    reply.display = request->display;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.time = request->time;
    /* Clients of the old convention name no property: the target is used. */
    reply.property = request->property != None ? request->property : request->target;
    if (request->target == targets) {
      const Atom list[4] = {targets, utf8, XA_STRING, textAtom};
      XChangeProperty(display, request->requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      (const unsigned char*)list, 4);
    } else if (request->target == utf8 || request->target == XA_STRING || request->target == textAtom) {
      XChangeProperty(display, request->requestor, reply.property, request->target == textAtom ? XA_STRING : request->target,
                      8, PropModeReplace, (const unsigned char*)text, (int)strlen(text));
    } else {
      reply.property = None;
    }
    XSendEvent(display, request->requestor, False, 0, (XEvent*)&reply);
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}
