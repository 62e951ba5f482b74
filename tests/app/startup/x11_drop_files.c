/* Drops files on the X window named by argv[1] as a file manager does: the XDND protocol (version 5) from
 * a window of its own that owns the XdndSelection and hands the files over as text/uri-list.
 *   x11_drop_files <window name> <file>...
 * Exit 0 when the target took the drop (XdndFinished), 1 when the window is not found or not drop-aware,
 * 3 when it did not answer in time. Relative paths are made absolute first. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include "x11_find_window.h"

/* "file://" and the absolute path, every byte outside the unreserved set percent-encoded, then CR LF. */
static size_t appendUri(char* out, size_t used, size_t size, const char* path) {
  /* Twice PATH_MAX, so the working folder, a slash and a relative path of up to PATH_MAX bytes fit
     together; snprintf cuts anything longer. */
  char absolute[PATH_MAX * 2];
  if (path[0] == '/') {
    snprintf(absolute, sizeof(absolute), "%s", path);
  } else {
    char folder[PATH_MAX];
    /* If the working folder cannot be read, it becomes empty and the relative path is joined to
       "/". */
    if (!getcwd(folder, sizeof(folder))) folder[0] = '\0';
    snprintf(absolute, sizeof(absolute), "%s/%s", folder, path);
  }
  used += (size_t)snprintf(out + used, size - used, "file://");
  /* The loop stops while four bytes are still free, room for one "%XX" escape and snprintf's
     terminating zero. */
  for (const unsigned char* p = (const unsigned char*)absolute; *p && used + 4 < size; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("/-_.~", *p)) {
      out[used++] = (char)*p;
    } else {
      /* Every other byte becomes a three-byte escape; for example a space, 0x20, becomes "%20". */
      used += (size_t)snprintf(out + used, size - used, "%%%02X", *p);
    }
  }
  used += (size_t)snprintf(out + used, size - used, "\r\n");
  return used;
}

/* Sends one 32-bit-format client message carrying five longs. The flush sends it out at once,
   since the caller then waits for replies. */
static void sendMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* The next event within the deadline (seconds on the monotonic clock); 0 when none came. */
static int nextEvent(Display* display, double deadline, XEvent* event) {
  for (;;) {
    /* Checked before select because Xlib may already hold events it has read and buffered, which
       the socket would no longer show as readable. */
    if (XPending(display)) {
      XNextEvent(display, event);
      return 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double left = deadline - (now.tv_sec + now.tv_nsec * 1e-9);
    if (left <= 0) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    /* Each sleep is at most 20 ms, so the deadline is checked again at least that often. */
    struct timeval wait = {0, 20000};
    select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
  }
}

/* A deadline on the monotonic clock, which nextEvent compares against. */
static double secondsFromNow(double seconds) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9 + seconds;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window target = findWindow(display, DefaultRootWindow(display), argv[1]);
  const Atom aware = XInternAtom(display, "XdndAware", False);
  const Atom enter = XInternAtom(display, "XdndEnter", False);
  const Atom position = XInternAtom(display, "XdndPosition", False);
  const Atom status = XInternAtom(display, "XdndStatus", False);
  const Atom drop = XInternAtom(display, "XdndDrop", False);
  const Atom leave = XInternAtom(display, "XdndLeave", False);
  const Atom finished = XInternAtom(display, "XdndFinished", False);
  const Atom selection = XInternAtom(display, "XdndSelection", False);
  const Atom copy = XInternAtom(display, "XdndActionCopy", False);
  const Atom uriList = XInternAtom(display, "text/uri-list", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* value = NULL;
  /* XdndAware holds the protocol version the target supports; if the property is absent, no items
     come back and the window counts as not drop-aware. */
  if (!target || XGetWindowProperty(display, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &items,
                                    &after, &value) != Success || items == 0) {
    fprintf(stderr, "no drop-aware window \"%s\"\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XFree(value);

  /* Static, so the 64 KiB list is not placed on the stack. */
  static char uris[65536];
  size_t used = 0;
  for (int i = 2; i < argc; ++i) used = appendUri(uris, used, sizeof(uris), argv[i]);

  const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  /* The source must own XdndSelection before XdndEnter, because the target asks that selection's
     owner for the data after the drop. */
  XSetSelectionOwner(display, selection, source, CurrentTime);
  Window child;
  int x = 0, y = 0;
  XWindowAttributes attributes;
  /* The pointer position is the target's centre, translated into root coordinates, which is what
     XdndPosition carries. */
  XGetWindowAttributes(display, target, &attributes);
  XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                        &y, &child);

  /* Bits 24 to 31 of the second long hold version 5. Bit 0 is clear, so the target takes the
     offered types from the remaining longs, and only text/uri-list is named. */
  sendMessage(display, target, enter, (long)source, 5L << 24, (long)uriList, 0, 0);
  /* Root x goes in the high 16 bits and y in the low 16; a centre of (640, 400) packs to
     0x02800190. The last long asks for the copy action. */
  sendMessage(display, target, position, (long)source, 0, ((long)x << 16) | (y & 0xFFFF), CurrentTime, (long)copy);
  int accepted = -1;
  int result = 3;
  XEvent event;
  const double deadline = secondsFromNow(10.0);
  while (nextEvent(display, deadline, &event)) {
    /* Only the first XdndStatus is acted on; later ones, which a target may send, do not start a
       second drop. */
    if (event.type == ClientMessage && event.xclient.message_type == status && accepted < 0) {
      /* Bit 0 of the second long is set when the target will accept the drop at this position. */
      accepted = (event.xclient.data.l[1] & 1) != 0;
      if (!accepted) {
        sendMessage(display, target, leave, (long)source, 0, 0, 0, 0);
        fprintf(stderr, "the window refused the drop\n");
        result = 1;
        break;
      }
      sendMessage(display, target, drop, (long)source, 0, CurrentTime, 0, 0);
    } else if (event.type == SelectionRequest) {
      XSelectionRequestEvent* request = &event.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof(reply));
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request->requestor;
      reply.xselection.selection = request->selection;
      reply.xselection.target = request->target;
      reply.xselection.time = request->time;
      reply.xselection.property = None;
      /* Only a text/uri-list request that names a property gets the data. Any other request is
         answered with property None, which tells the requestor the conversion failed; every
         request is answered so the target never waits. */
      if (request->target == uriList && request->property != None) {
        XChangeProperty(display, request->requestor, request->property, uriList, 8, PropModeReplace,
                        (const unsigned char*)uris, (int)used);
        reply.xselection.property = request->property;
      }
      XSendEvent(display, request->requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      result = 0;
      break;
    }
  }
  /* A result of 3 is still set only when the deadline passed without XdndFinished or a refusal. */
  if (result == 3) fprintf(stderr, "the window did not finish the drop in time\n");
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  return result;
}
