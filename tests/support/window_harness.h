// Runs the real dialogs of the program in a test: one Qt application for the process,
// the program's resources registered, and a modal run with an action inside its loop.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/afxwin.h"

class QWidget;
class QImage;

namespace harness {

// A UTF-8 literal of the test as the GBK bytes the program works with (the tests
// include Qt headers, which cannot be compiled to a GBK execution character set).
std::string G(const char* utf8);

// Creates the application (offscreen) and registers the resources, once.
void EnsureApplication();

// Runs `dialog` modally and calls `whileOpen` once it is shown, inside its own modal
// loop. The action must end the dialog; should it not, the harness ends it with -2
// shortly after, so a fault shows as a wrong result instead of a hang.
INT_PTR RunModal(CDialog& dialog, std::function<void(HWND)> whileOpen);

QWidget* Widget(HWND hwnd);
// A picture of `hwnd` and the rectangle of its child `id` inside that picture.
QImage Grab(HWND hwnd);
// What the window paints itself, without its child controls.
QImage GrabOwnPainting(HWND hwnd);
RECT ChildRect(HWND dialog, int id);
// Lets the window system deliver what is pending (posted events, paints).
void ProcessEvents();

}  // namespace harness
