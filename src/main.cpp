#include <vcl/vcl.h>

#include "about.h"
#include "frmMainUnit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(&frmMain);
        Application->CreateForm(&AboutBox);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
