#pragma once

// For the window benchmark (bench/window_responsiveness.py), which reads
// from outside the process how many messages the window took in: when the
// environment variable OMBRIX_REPORT_MESSAGE_COUNT is set, writes the line
// "messages <counted> held <held> dropped <dropped>" to standard output at
// start and then whenever the topic viewer's buffer count changed, looked
// at every 100 ms (counted = held + dropped, what the buffer has taken since
// it was last cleared). Without the variable it only reads the environment
// once. Call once the application's services are set up.
void reportMessageCountWhenAsked();
