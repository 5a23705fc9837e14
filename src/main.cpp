/*
 * Runs start-up, then the message loop; a caught Exception still returns 0.
 */
#include <vcl/vcl.h>

#include "startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        StartUp();
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
