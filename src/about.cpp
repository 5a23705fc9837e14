/*
 * Ties the About form's fields to the stored layout named "about".
 */
#include "about.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* Owner) : TForm(Owner)
{
    // A control added to the class needs its name and member pointer here too.
    static constexpr TPublished<TAboutBox> published[] = {
        {"Panel1", &TAboutBox::Panel1},           {"ProgramIcon", &TAboutBox::ProgramIcon},
        {"ProductName", &TAboutBox::ProductName}, {"Version", &TAboutBox::Version},
        {"Copyright", &TAboutBox::Copyright},     {"Memo1", &TAboutBox::Memo1},
        {"OKButton", &TAboutBox::OKButton},
    };
    LoadLayout(this, "about", published);
}
