#pragma once

class QWindow;

// For start-up measurements (bench/window_startup.py): when the environment
// variable OMBRIX_REPORT_FIRST_FRAME is set, writes the line "first frame" to
// standard output as soon as the window's first frame has been swapped to
// the screen, and for a window with a "page" property (the main window,
// whose first frame shows only its chrome) the line "screens ready" once
// the first frame drawn with that page has been swapped. Without the
// variable it only reads the environment once.
void reportFirstFrameWhenAsked(QWindow* window);
