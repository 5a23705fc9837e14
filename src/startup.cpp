/*
 * Initialises the application, then fills the global form pointers frmMain and AboutBox.
 */
#include "startup.h"

#include <vcl/vcl.h>

#include "about.h"
#include "frmMainUnit.h"

void StartUp()
{
    Application->Initialize();
    Application->CreateForm(&frmMain);
    Application->CreateForm(&AboutBox);
}
