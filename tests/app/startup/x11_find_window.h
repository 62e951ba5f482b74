/* The first window below `window` whose name is `name` (depth first), or 0. Shared by the X11 test tools. */
#pragma once

#include <X11/Xlib.h>
#include <string.h>

static Window findWindow(Display* display, Window window, const char* name) {
  char* title = NULL;
  if (XFetchName(display, window, &title) && title) {
    const int match = strcmp(title, name) == 0;
    XFree(title);
    if (match) return window;
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = findWindow(display, children[i], name);
    if (children) XFree(children);
  }
  return found;
}
