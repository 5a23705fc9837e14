// The About box: the program's name and version, shown modally from Help, About.
#pragma once

#include <vcl/vcl.h>

class TAboutBox : public TForm {
public:
    TPanel* Panel1 = nullptr;
    TImage* ProgramIcon = nullptr;
    TLabel* ProductName = nullptr;
    TLabel* Version = nullptr;
    TLabel* Copyright = nullptr;
    TMemo* Memo1 = nullptr;
    TButton* OKButton = nullptr;

    explicit TAboutBox(TComponent* Owner);
};

extern TAboutBox* AboutBox;
