// The program's start-up, as the entry point runs it before the message loop.
#pragma once

// Initialises the application, then creates the main window and after it the
// hidden About box. The main window's creation starts the capture stream.
void StartUp();
