#pragma once

// Builds and draws the main window's frames until the user ends the program.
void RunFrameLoop();
