// The process entry point of the shipped program: keeps the arguments for
// Qt, runs the program's WinMain, then the shutdown.
#include <vcl/vcl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

int main(int argc, char** argv)
{
    static int qtArgc = argc;
    Application->SetArguments(&qtArgc, argv);
    char empty[] = "";
    const int result = WinMain(nullptr, nullptr, empty, SW_SHOWNORMAL);
    Application->Shutdown();
    return result;
}
