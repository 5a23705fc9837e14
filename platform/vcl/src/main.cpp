// The process entry point of the shipped program: runs the program's
// WinMain, then the shutdown.
#include <vcl/vcl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

int main(int argc, char** argv)
{
    // The program takes no arguments, and Qt is given none of them either:
    // its own options (-reverse, -geometry, -platform ...) are arguments
    // too. Only the program's name, for Qt's application name; Qt's
    // environment variables still work as for any Qt program.
    static char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    static int qtArgc = argc > 0 ? 1 : 0;
    Application->SetArguments(&qtArgc, qtArgv);
    char empty[] = "";
    const int result = WinMain(nullptr, nullptr, empty, SW_SHOWNORMAL);
    // Far longer than Qt's own teardown takes; a hung one delays the end by no more.
    Application->Shutdown(result, std::chrono::seconds(2));
    return result;
}
